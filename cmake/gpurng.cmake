# libgpurng: the Saru generator and the device random stream service.
occ_add_gpu_library(gpurng
  SOURCE ${PROJECT_SOURCE_DIR}/src/saruprngCUDA.cu
  HEADERS ${PROJECT_SOURCE_DIR}/src/saru.h
  EXPORTS init_saru gen_rand_saru_c1060 gen_rand_saru_c2050 finalize_saru
)
