/* Calls the device selection from C, as a host program would: its two lines go to standard
   output and the chosen ordinal becomes the exit status. */
#include "devsel/devsel.h"

int main(void) { return (int)cutGetMaxGflopsDeviceId(); }
