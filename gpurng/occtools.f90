! Fortran interface to the exports of libgpurng, libdevsel and libdevmem.
!
! The exports are C functions: the 32-bit counts and seeds are passed by value, the generator
! records and the output array are device pointers (TYPE(C_PTR)), allocated, copied and freed
! with the devmem_ functions, which work the same on both backends. Compile this file with the
! program's own Fortran compiler and USE occtools; link with -lgpurng -ldevsel -ldevmem
! (pkg-config libgpurng libdevsel libdevmem). Statuses are 0 on success, otherwise the
! runtime's error number, the same on both backends: the named devmem_error_ constants below
! (devmem_error_text tells what any number means).
!
! The module passes on what its interfaces need from iso_c_binding (c_ptr, c_int32_t,
! c_int64_t, c_double, c_loc, c_associated, c_null_ptr), so that `use occtools` alone
! suffices; a program that also uses iso_c_binding itself gets the same entities.
!
! Typical use, with `host` a REAL(C_DOUBLE), TARGET array of count * draws elements:
!   states = init_saru(count, seed)  ! c_associated(states) is false when it could not seed
!   out = devmem_alloc(int(size(host), c_int64_t) * 8)
!   call gen_rand_saru_c2050(states, out, count, draws)  ! draw k of generator i at element k*count + i
!   status = devmem_copy_to_host(c_loc(host), out, int(size(host), c_int64_t) * 8)
!   status = devmem_free(out)
!   status = finalize_saru(states)
!   device = cutGetMaxGflopsDeviceId()
module occtools
  use, intrinsic :: iso_c_binding, only: c_int32_t, c_int64_t, c_double, c_ptr, c_loc, &
    c_associated, c_null_ptr
  implicit none
  private
  public :: c_int32_t, c_int64_t, c_double, c_ptr, c_loc, c_associated, c_null_ptr
  public :: devmem_success, devmem_error_invalid_value, devmem_error_out_of_memory
  public :: devmem_error_invalid_configuration, devmem_error_no_driver, devmem_error_no_device
  public :: devmem_error_invalid_device, devmem_error_illegal_address
  public :: init_saru, init_saru_from, gen_rand_saru_c1060, gen_rand_saru_c2050, finalize_saru
  public :: cutGetMaxGflopsDeviceId
  public :: devmem_alloc, devmem_free, devmem_clear, devmem_copy_to_host, devmem_copy_to_device
  public :: devmem_synchronize, devmem_device_count, devmem_set_device, devmem_last_error
  public :: devmem_error_text

  ! The error numbers of the statuses, the CUDA runtime's on both backends (devmem.h tells
  ! when each is returned).
  integer(c_int32_t), parameter :: devmem_success = 0
  integer(c_int32_t), parameter :: devmem_error_invalid_value = 1
  integer(c_int32_t), parameter :: devmem_error_out_of_memory = 2
  integer(c_int32_t), parameter :: devmem_error_invalid_configuration = 9
  ! cuda backend only: no NVIDIA driver, or one older than the runtime.
  integer(c_int32_t), parameter :: devmem_error_no_driver = 35
  integer(c_int32_t), parameter :: devmem_error_no_device = 100
  integer(c_int32_t), parameter :: devmem_error_invalid_device = 101
  integer(c_int32_t), parameter :: devmem_error_illegal_address = 700

  interface
    ! Allocates count generator records in device memory, seeds record i from (i, seed) and
    ! returns the device pointer to them.
    function init_saru(count, seed) result(states) bind(c, name="init_saru")
      import :: c_int32_t, c_ptr
      integer(c_int32_t), value :: count
      integer(c_int32_t), value :: seed
      type(c_ptr) :: states
    end function init_saru

    ! Allocates count generator records in device memory and seeds record i from
    ! (first + i, seed): generators first to first + count - 1 of a larger set. A null pointer
    ! when they cannot all be seeded (devmem_last_error tells why).
    function init_saru_from(first, count, seed) result(states) bind(c, name="init_saru_from")
      import :: c_int32_t, c_ptr
      integer(c_int32_t), value :: first
      integer(c_int32_t), value :: count
      integer(c_int32_t), value :: seed
      type(c_ptr) :: states
    end function init_saru_from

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

    ! Releases the generator records made by init_saru; returns the runtime's status of the
    ! release (0 for a null pointer, which releases nothing).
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

    ! Device memory of `bytes` bytes, or a null pointer when it cannot be had.
    function devmem_alloc(bytes) result(device) bind(c, name="devmem_alloc")
      import :: c_int64_t, c_ptr
      integer(c_int64_t), value :: bytes
      type(c_ptr) :: device
    end function devmem_alloc

    ! Releases memory given by devmem_alloc; a null pointer does nothing and returns 0.
    function devmem_free(device) result(status) bind(c, name="devmem_free")
      import :: c_int32_t, c_ptr
      type(c_ptr), value :: device
      integer(c_int32_t) :: status
    end function devmem_free

    ! Sets `bytes` bytes of device memory to zero.
    function devmem_clear(device, bytes) result(status) bind(c, name="devmem_clear")
      import :: c_int32_t, c_int64_t, c_ptr
      type(c_ptr), value :: device
      integer(c_int64_t), value :: bytes
      integer(c_int32_t) :: status
    end function devmem_clear

    ! Waits for the queued kernels, then copies `bytes` bytes from device memory to `host`.
    function devmem_copy_to_host(host, device, bytes) result(status) &
        bind(c, name="devmem_copy_to_host")
      import :: c_int32_t, c_int64_t, c_ptr
      type(c_ptr), value :: host
      type(c_ptr), value :: device
      integer(c_int64_t), value :: bytes
      integer(c_int32_t) :: status
    end function devmem_copy_to_host

    ! Copies `bytes` bytes from `host` into device memory, after the queued kernels.
    function devmem_copy_to_device(device, host, bytes) result(status) &
        bind(c, name="devmem_copy_to_device")
      import :: c_int32_t, c_int64_t, c_ptr
      type(c_ptr), value :: device
      type(c_ptr), value :: host
      integer(c_int64_t), value :: bytes
      integer(c_int32_t) :: status
    end function devmem_copy_to_device

    ! Waits until every kernel queued so far has run.
    function devmem_synchronize() result(status) bind(c, name="devmem_synchronize")
      import :: c_int32_t
      integer(c_int32_t) :: status
    end function devmem_synchronize

    ! The number of devices, in count.
    function devmem_device_count(count) result(status) bind(c, name="devmem_device_count")
      import :: c_int32_t
      integer(c_int32_t), intent(out) :: count
      integer(c_int32_t) :: status
    end function devmem_device_count

    ! Makes `device` the device that the calling thread's later calls address.
    function devmem_set_device(device) result(status) bind(c, name="devmem_set_device")
      import :: c_int32_t
      integer(c_int32_t), value :: device
      integer(c_int32_t) :: status
    end function devmem_set_device

    ! The last error of the calling thread (0 for none), which the call clears.
    function devmem_last_error() result(error) bind(c, name="devmem_last_error")
      import :: c_int32_t
      integer(c_int32_t) :: error
    end function devmem_last_error

    ! The C string describing an error number (use c_f_pointer to read it).
    function devmem_error_text(error) result(text) bind(c, name="devmem_error_text")
      import :: c_int32_t, c_ptr
      integer(c_int32_t), value :: error
      type(c_ptr) :: text
    end function devmem_error_text
  end interface
end module occtools
