# libdevsel: fastest-device selection.
