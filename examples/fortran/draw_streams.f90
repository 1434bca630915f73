! Draws from libgpurng's generators through the occtools interface module, with device memory
! from libdevmem, and asks libdevsel for the fastest device. Checks that the first three draws of generator 0 under seed 0 have
! their known bit patterns, that both draw functions give the same doubles, and, when an
! ordinal is given on the command line, that the device selection returns it.
!
! Usage: draw_streams [expected-device-ordinal]. Exit status 0 when every check holds, 1 when
! one fails, 2 when the command line or the runtime fails.
program draw_streams
  use, intrinsic :: iso_c_binding, only: c_double, c_int32_t, c_int64_t, c_ptr, c_loc, &
      c_associated, c_sizeof
  use, intrinsic :: iso_fortran_env, only: int64, error_unit
  use occtools, only: init_saru, gen_rand_saru_c1060, gen_rand_saru_c2050, finalize_saru, &
      cutGetMaxGflopsDeviceId, devmem_alloc, devmem_copy_to_host, devmem_free
  implicit none

  ! gen_rand_saru_c1060 and gen_rand_saru_c2050 both have this interface.
  abstract interface
    subroutine draw_function(states, out, count, draws) bind(c)
      import :: c_int32_t, c_ptr
      type(c_ptr), value :: states
      type(c_ptr), value :: out
      integer(c_int32_t), value :: count
      integer(c_int32_t), value :: draws
    end subroutine draw_function
  end interface

  integer(c_int32_t), parameter :: generators = 1000  ! not a multiple of a block
  integer(c_int32_t), parameter :: draws = 3
  integer(c_int32_t), parameter :: seed = 0
  ! Bit patterns of the first three draws of generator 0 under seed 0.
  integer(int64), parameter :: first_draws_of_generator0(draws) = [ &
      int(z'3FCA0D2ED9E7B7BC', int64), int(z'3FBB57EEB9AE87F9', int64), &
      int(z'3FEB052181A245C9', int64)]

  ! draws_c1060(i, k) holds draw k of generator i - 1: the device array's layout (draw k of
  ! generator i at element k * count + i, from 0) is Fortran's column-major order.
  real(c_double), allocatable, target :: draws_c1060(:, :), draws_c2050(:, :)
  integer(c_int32_t) :: device, expected_device
  logical :: known, same, selected

  expected_device = expected_device_from_command_line()
  device = cutGetMaxGflopsDeviceId()
  write (*, '(a, i0)') 'fastest device: ', device

  allocate (draws_c1060(generators, draws), draws_c2050(generators, draws))
  if (.not. draw_into(draws_c1060, gen_rand_saru_c1060)) call stop_on_runtime_failure()
  if (.not. draw_into(draws_c2050, gen_rand_saru_c2050)) call stop_on_runtime_failure()
  write (*, '(a, 3f14.10)') 'first draws of generator 0:', draws_c1060(1, :)

  ! Every check runs, so that a failure reports all that is wrong.
  known = first_draws_are_known(draws_c1060)
  same = all(transfer(draws_c1060, 0_int64, size(draws_c1060)) == &
             transfer(draws_c2050, 0_int64, size(draws_c2050)))
  if (.not. same) write (error_unit, '(a)') 'gen_rand_saru_c1060 and gen_rand_saru_c2050 differ'
  selected = expected_device < 0 .or. device == expected_device
  if (.not. selected) write (error_unit, '(a, i0, a, i0)') 'the fastest device is ', device, &
      ', expected ', expected_device

  if (known .and. same .and. selected) then
    write (*, '(a)') 'all checks passed'
  else
    write (*, '(a)') 'a check failed'
    stop 1, quiet=.true.
  end if

contains

  ! The ordinal given on the command line, or -1 when there is none.
  integer(c_int32_t) function expected_device_from_command_line() result(ordinal)
    character(len=32) :: text
    integer :: length, status

    ordinal = -1
    if (command_argument_count() == 0) return
    call get_command_argument(1, text, length, status)
    if (command_argument_count() == 1 .and. status == 0) read (text, *, iostat=status) ordinal
    if (command_argument_count() > 1 .or. status /= 0 .or. ordinal < 0) then
      write (error_unit, '(a)') 'usage: draw_streams [expected-device-ordinal]'
      stop 2, quiet=.true.
    end if
  end function expected_device_from_command_line

  subroutine stop_on_runtime_failure()
    write (error_unit, '(a)') 'the runtime could not provide or copy the device arrays'
    stop 2, quiet=.true.
  end subroutine stop_on_runtime_failure

  ! Seeds the generators, draws into device memory with `draw` and copies the draws into
  ! `host`. False when the runtime fails.
  logical function draw_into(host, draw) result(drawn)
    real(c_double), intent(out), target, contiguous :: host(:, :)
    procedure(draw_function) :: draw
    type(c_ptr) :: states, out
    integer(c_int64_t) :: bytes

    bytes = size(host, kind=c_int64_t) * c_sizeof(host(1, 1))
    states = init_saru(generators, seed)
    out = devmem_alloc(bytes)
    drawn = c_associated(states) .and. c_associated(out)
    if (drawn) then
      call draw(states, out, generators, draws)
      drawn = devmem_copy_to_host(c_loc(host), out, bytes) == 0
    end if
    drawn = devmem_free(out) == 0 .and. drawn
    if (c_associated(states)) drawn = finalize_saru(states) == 0 .and. drawn
  end function draw_into

  logical function first_draws_are_known(host) result(known)
    real(c_double), intent(in) :: host(:, :)
    integer(int64) :: bits
    integer :: k

    known = .true.
    do k = 1, draws
      bits = transfer(host(1, k), bits)
      if (bits /= first_draws_of_generator0(k)) then
        write (error_unit, '(a, i0, a, z16.16, a, z16.16)') 'draw ', k - 1, &
            ' of generator 0 is 0x', bits, ', expected 0x', first_draws_of_generator0(k)
        known = .false.
      end if
    end do
  end function first_draws_are_known

end program draw_streams
