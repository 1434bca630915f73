! Fortran interface to the examples' device memory (../device_memory/device_memory.h).
module device_memory
  use, intrinsic :: iso_c_binding, only: c_int32_t, c_int64_t, c_ptr
  implicit none
  private
  public :: example_device_alloc, example_copy_to_host, example_device_free

  interface
    ! Device memory for `doubles` doubles, or a null pointer when the runtime cannot provide it.
    function example_device_alloc(doubles) result(device) bind(c, name="example_device_alloc")
      import :: c_int64_t, c_ptr
      integer(c_int64_t), value :: doubles
      type(c_ptr) :: device
    end function example_device_alloc

    ! Waits for the queued kernels, then copies `doubles` doubles from device to host; 0 on success.
    function example_copy_to_host(host, device, doubles) result(status) &
        bind(c, name="example_copy_to_host")
      import :: c_int32_t, c_int64_t, c_ptr
      type(c_ptr), value :: host
      type(c_ptr), value :: device
      integer(c_int64_t), value :: doubles
      integer(c_int32_t) :: status
    end function example_copy_to_host

    subroutine example_device_free(device) bind(c, name="example_device_free")
      import :: c_ptr
      type(c_ptr), value :: device
    end subroutine example_device_free
  end interface
end module device_memory
