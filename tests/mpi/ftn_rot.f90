! ftn_rot.f90: the module korvo's orientation conversions, for the tests.
! Converts a few orientations given in every form (a quarter turn about z,
! a half turn about x, a general turn, Euler angles at gimbal lock) and
! prints every result, one line per conversion, each value with 17
! significant digits:
!   ftn rot: <what> <9 or 3 values, matrices column by column>
program ftn_rot
  use korvo
  implicit none
  real(8), parameter :: pi = 3.141592653589793d0
  real(8) :: theta(3, 4), e(3, 3), r(3, 3), v(3)
  integer :: k

  theta(:, 1) = [0d0, 0d0, pi / 2]
  theta(:, 2) = [pi, 0d0, 0d0]
  theta(:, 3) = [0.3d0, -0.2d0, 0.9d0]
  theta(:, 4) = [0d0, 0d0, 0d0]
  e(:, 1) = [pi / 2, 0d0, 0d0]
  e(:, 2) = [0.3d0, pi / 2, -0.4d0]
  e(:, 3) = [-0.5d0, 0.25d0, 1.5d0]
  do k = 1, size(theta, 2)
    call korvo_rot_theta_to_mat(theta(:, k), r)
    call show('theta_to_mat', reshape(r, [9]))
    call korvo_rot_mat_to_theta(r, v)
    call show('mat_to_theta', v)
    call korvo_rot_mat_to_euler123(r, v)
    call show('mat_to_euler123', v)
  end do
  do k = 1, size(e, 2)
    call korvo_rot_euler123_to_mat(e(:, k), r)
    call show('euler123_to_mat', reshape(r, [9]))
  end do
  ! (row, column): a quarter turn about z takes x to y, so r(2, 1) is 1
  call korvo_rot_theta_to_mat(theta(:, 1), r)
  print '(a, f0.1, 1x, f0.1)', 'ftn rot: quarter turn about z: r(2, 1) r(1, 2) ', r(2, 1), r(1, 2)
contains
  subroutine show(what, x)
    character(*), intent(in) :: what
    real(8), intent(in) :: x(:)
    print '(a, a, *(1x, es24.16e3))', 'ftn rot: ', what, x
  end subroutine
end program
