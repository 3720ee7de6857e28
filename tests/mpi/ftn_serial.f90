! ftn_serial.f90: a serial Fortran flow solver in miniature, over the
! module korvo, for the tests against korvosim.
!
!   ftn_serial PORT nodal|modal [TIMEOUT|default [verbose|early|twice|again]]
!
! default leaves the time-out to the module (else 10 s).  verbose asks for
! the traces.  early, twice, again add one call out of order at the first
! exchange and go on: loads before the first motion, the first loads
! twice, the first motion twice; the program prints its result.
! nodal: 3 nodes with reference node and labels; each node's force is twice
! its position, its moment its angular velocity, its label its own; the
! reference node's force is its position, its moment (1, 2, 3).  modal:
! 2 modes with reference node; mode k's generalised force is q(k) + 10 k.
! Two iterations per step, the second the last.  Prints the exchanges and
! how the run ended; status 0 after the solver's orderly end, 1 otherwise.
program ftn_serial
  use korvo
  implicit none
  type(korvo_nodal) :: c
  type(korvo_modal) :: q
  character(len=16) :: arg, extra
  integer :: port, rc, n, j, timeout
  logical :: verbose, default_timeout
  real(8), pointer :: x(:, :), omega(:, :), f(:, :), m(:, :), r(:, :, :), theta(:, :)
  real(8), pointer :: rx(:), rf(:), rm(:), qq(:), p(:)
  integer(4), pointer :: kl(:), dl(:), rkl, rdl

  call get_command_argument(1, arg)
  read (arg, *) port
  timeout = 10
  default_timeout = .false.
  if (command_argument_count() >= 3) then
    call get_command_argument(3, arg)
    default_timeout = arg == 'default'
    if (.not. default_timeout) read (arg, *) timeout
  end if
  extra = ''
  if (command_argument_count() >= 4) call get_command_argument(4, extra)
  verbose = extra == 'verbose'
  call get_command_argument(2, arg)
  n = 0
  if (arg == 'modal') then
    if (default_timeout) then
      rc = korvo_modal_init(q, '127.0.0.1', port, 2, refnode=.true., verbose=verbose)
    else
      rc = korvo_modal_init(q, '127.0.0.1', port, 2, refnode=.true., timeout=timeout, verbose=verbose)
    end if
    if (rc /= 0) call finish(rc, 'init')
    do
      if (n == 0) call misorder(q, 'early')
      rc = korvo_get_motion(q)
      if (rc /= 0) exit
      if (n == 0) call misorder(q, 'again')
      qq => korvo_q(q)
      p => korvo_p(q)
      do j = 1, size(qq)
        p(j) = qq(j) + 10 * j
      end do
      rx => korvo_ref_x(q)
      rf => korvo_ref_f(q)
      rm => korvo_ref_m(q)
      rf = rx
      rm = [1d0, 2d0, 3d0]
      rc = korvo_put_forces(q, mod(n, 2) == 1)
      if (rc /= 0) exit
      if (n == 0) call misorder(q, 'twice')
      n = n + 1
    end do
    print '(a, i0, a)', 'ftn serial: ', n, ' exchanges'
    if (korvo_destroy(q) /= 0) stop 1
  else
    if (default_timeout) then
      rc = korvo_nodal_init(c, '127.0.0.1', port, 3, refnode=.true., labels=.true., verbose=verbose)
    else
      rc = korvo_nodal_init(c, '127.0.0.1', port, 3, refnode=.true., labels=.true., timeout=timeout, &
                            verbose=verbose)
    end if
    if (rc /= 0) call finish(rc, 'init')
    do
      if (n == 0) call misorder(c, 'early')
      rc = korvo_get_motion(c)
      if (rc /= 0) exit
      if (n == 0) call misorder(c, 'again')
      x => korvo_x(c)
      r => korvo_r(c)
      omega => korvo_omega(c)
      f => korvo_f(c)
      m => korvo_m(c)
      kl => korvo_klabels(c)
      dl => korvo_dlabels(c)
      theta => korvo_theta(c)
      if (size(x, 1) /= 3 .or. size(x, 2) /= 3 .or. size(r, 3) /= 3 .or. associated(theta)) &
        call finish(-1, 'shape')
      f = 2 * x
      m = omega
      dl = kl
      rkl => korvo_ref_klabel(c)
      rdl => korvo_ref_dlabel(c)
      rx => korvo_ref_x(c)
      rf => korvo_ref_f(c)
      rm => korvo_ref_m(c)
      rdl = rkl
      rf = rx
      rm = [1d0, 2d0, 3d0]
      rc = korvo_put_forces(c, mod(n, 2) == 1)
      if (rc /= 0) exit
      if (n == 0) call misorder(c, 'twice')
      n = n + 1
    end do
    print '(a, i0, a)', 'ftn serial: ', n, ' exchanges'
    if (korvo_destroy(c) /= 0) stop 1
  end if
  call finish(rc, 'run')
contains
  ! The call out of order the command line asks for at this point.
  subroutine misorder(cpl, kind)
    class(korvo_serial), intent(inout) :: cpl
    character(*), intent(in) :: kind
    integer :: r
    if (extra /= kind) return
    if (kind == 'again') then
      r = korvo_get_motion(cpl)
    else
      r = korvo_put_forces(cpl, .false.)
    end if
    print '(a, a, a, i0)', 'ftn serial: ', kind, ' ', r
  end subroutine
  subroutine finish(code, what)
    integer, intent(in) :: code
    character(*), intent(in) :: what
    if (code == korvo_end) then
      print '(a)', 'ftn serial: the solver ended the run'
      stop
    end if
    print '(a, a, a, i0)', 'ftn serial: ', what, ' failed: ', code
    stop 1
  end subroutine
end program
