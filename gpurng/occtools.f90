! Fortran interface to the exports of libgpurng and libdevsel.
!
! The exports are C functions: the 32-bit counts and seeds are passed by value, the generator
! records and the output array are device pointers (TYPE(C_PTR)) obtained from the CUDA runtime,
! or from its host stand-in on the host backend. Compile this file with the program's own
! Fortran compiler and USE occtools; link with -lgpurng -ldevsel (pkg-config libgpurng libdevsel).
!
! Typical use, with `out` a device array of at least count * draws doubles:
!   states = init_saru(count, seed)
!   call gen_rand_saru_c2050(states, out, count, draws)  ! draw k of generator i at element k*count + i
!   status = finalize_saru(states)
!   device = cutGetMaxGflopsDeviceId()
module occtools
  use, intrinsic :: iso_c_binding, only: c_int32_t, c_ptr
  implicit none
  private
  public :: init_saru, gen_rand_saru_c1060, gen_rand_saru_c2050, finalize_saru
  public :: cutGetMaxGflopsDeviceId

  interface
    ! Allocates count generator records in device memory, seeds record i from (i, seed) and
    ! returns the device pointer to them.
    function init_saru(count, seed) result(states) bind(c, name="init_saru")
      import :: c_int32_t, c_ptr
      integer(c_int32_t), value :: count
      integer(c_int32_t), value :: seed
      type(c_ptr) :: states
    end function init_saru

    ! Advances each of the first count generators by draws steps and stores draw k of
    ! generator i at element k * count + i (0-based) of the device array out; 192 threads per block.
    subroutine gen_rand_saru_c1060(states, out, count, draws) bind(c, name="gen_rand_saru_c1060")
      import :: c_int32_t, c_ptr
      type(c_ptr), value :: states
      type(c_ptr), value :: out
      integer(c_int32_t), value :: count
      integer(c_int32_t), value :: draws
    end subroutine gen_rand_saru_c1060

    ! The same draws as gen_rand_saru_c1060, launched with 256 threads per block.
    subroutine gen_rand_saru_c2050(states, out, count, draws) bind(c, name="gen_rand_saru_c2050")
      import :: c_int32_t, c_ptr
      type(c_ptr), value :: states
      type(c_ptr), value :: out
      integer(c_int32_t), value :: count
      integer(c_int32_t), value :: draws
    end subroutine gen_rand_saru_c2050

    ! Releases the generator records made by init_saru; returns the runtime's status of the release.
    function finalize_saru(states) result(status) bind(c, name="finalize_saru")
      import :: c_int32_t, c_ptr
      type(c_ptr), value :: states
      integer(c_int32_t) :: status
    end function finalize_saru

    ! Picks the device with the highest peak-throughput score, prints its name and compute
    ! capability on standard output and returns its ordinal (0 when there is no device).
    function cutGetMaxGflopsDeviceId() result(device) bind(c, name="cutGetMaxGflopsDeviceId")
      import :: c_int32_t
      integer(c_int32_t) :: device
    end function cutGetMaxGflopsDeviceId
  end interface
end module occtools
