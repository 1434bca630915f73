# libdevsel: fastest-device selection.
occ_add_gpu_library(devsel
  SOURCE ${PROJECT_SOURCE_DIR}/cudart_utility.cu
  EXPORTS cutGetMaxGflopsDeviceId
)
