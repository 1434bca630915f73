/* libdevsel: picks the CUDA device with the highest peak-throughput score. */
#ifndef DEVSEL_H
#define DEVSEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Ranks the devices by multiprocessors x cores per multiprocessor x clock rate, only among
   those of the newest architecture when it is newer than major 2, prints the chosen device's
   name and compute capability on standard output and returns its ordinal (0 when there is no
   device). It does not make the device current. */
int32_t cutGetMaxGflopsDeviceId(void);

#ifdef __cplusplus
}
#endif

#endif /* DEVSEL_H */
