! pc_driver.f90: the Fortran side of pc_driver: works the coupling that
! main has set up through the C entry points krecv and ksend, one call per
! exchange, with the loads f = 2 x and every exchange the last of its step
! (main sends the loads along with the end of the step),
! until an entry point reports the end of the run.
subroutine drive(nodes, steps)
  implicit none
  integer(4), intent(in) :: nodes     ! node count of the coupling
  integer(4), intent(out) :: steps    ! exchanges that went through

  real(8) :: x(3, nodes), xp(3, nodes)   ! positions and velocities
  real(8) :: f(3, nodes)                 ! forces sent
  integer(4) :: rc                       ! status of the last entry point
  integer(4), parameter :: last = 1      ! every exchange ends its step

  steps = 0
  do
    call krecv(x, xp, rc)
    if (rc /= 0) exit
    f = 2.0d0 * x
    call ksend(f, last, rc)
    if (rc /= 0) exit
    steps = steps + 1
  end do
end subroutine drive
