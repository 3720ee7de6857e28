! ftn_parallel.f90: an MPI-parallel Fortran flow solver in miniature, over
! the module korvo, for the tests under mpirun against korvosim.
!
!   ftn_parallel PORT NODES [TIMEOUT [CASE]]
!
! The NODES nodes (reference node, labels) are dealt out in reverse order:
! rank r holds, in its local order, the global numbers NODES - i for i in
! its slice of 0 .. NODES-1, and also shares the first node of the next
! rank's slice.  Each rank gives a node's force as its position times
! 2 / holders, so the sum is twice the position (exact for two holders),
! its moment (its global number, 0, 0) / holders, its label; the reference
! node's force (rank+1)(1, 2, 3).  Two iterations per step.  Every rank
! prints how the run ended; rank 0 the exchanges.
!
! CASE makes rank 1 misbehave: short (its global_number one entry short),
! zero (its first number 0), twice (its second number its first), beyond
! (its first number 100), leave (korvo_destroy instead of the first
! korvo_get_motion, and out of the loop).
program ftn_parallel
  use mpi
  use korvo
  implicit none
  type(korvo_mpi_nodal) :: c
  type(korvo_nodal) :: l
  character(len=16) :: arg, case
  integer :: port, nodes, rank, ranks, ierr, rc, n, j, first, count, k, timeout
  integer, allocatable :: numbers(:), holders(:)
  real(8), pointer :: x(:, :), f(:, :), m(:, :), rf(:), rm(:)
  integer(4), pointer :: kl(:), dl(:)

  call MPI_Init(ierr)
  call MPI_Comm_rank(MPI_COMM_WORLD, rank, ierr)
  call MPI_Comm_size(MPI_COMM_WORLD, ranks, ierr)
  call get_command_argument(1, arg)
  read (arg, *) port
  call get_command_argument(2, arg)
  read (arg, *) nodes
  timeout = 10
  if (command_argument_count() >= 3) then
    call get_command_argument(3, arg)
    read (arg, *) timeout
  end if
  case = ''
  if (command_argument_count() >= 4) call get_command_argument(4, case)
  if (rank /= 1) case = ''

  ! This rank's slice of positions 0 .. nodes-1, then the next slice's first.
  first = rank * (nodes / ranks) + min(rank, mod(nodes, ranks))
  count = nodes / ranks
  if (rank < mod(nodes, ranks)) count = count + 1
  k = count
  if (rank + 1 < ranks .and. first + count < nodes) k = count + 1
  allocate(numbers(k), holders(k))
  do j = 1, k
    numbers(j) = nodes - (first + j - 1)
  end do
  holders = 1
  if (k > count) holders(k) = 2
  if (rank > 0 .and. count > 0) holders(1) = 2
  if (case == 'zero') numbers(1) = 0
  if (case == 'twice') numbers(2) = numbers(1)
  if (case == 'beyond') numbers(1) = 100

  if (case == 'short') then
    rc = korvo_mpi_nodal_init(c, MPI_COMM_WORLD, '127.0.0.1', port, k, numbers(1:k-1), refnode=.true., &
                              labels=.true., timeout=timeout)
  else
    rc = korvo_mpi_nodal_init(c, MPI_COMM_WORLD, '127.0.0.1', port, k, numbers, refnode=.true., labels=.true., &
                              timeout=timeout)
  end if
  if (rc /= 0) then
    print '(a, i0, a, i0)', 'ftn parallel: rank ', rank, ': init failed: ', korvo_failure(c)
    rc = korvo_destroy(c)
    deallocate(numbers, holders)
    call MPI_Finalize(ierr)
    stop 1
  end if
  l = korvo_local(c)
  n = 0
  if (case == 'leave') then
    rc = korvo_destroy(c)
    print '(a, i0, a, i0)', 'ftn parallel: rank ', rank, ': left: ', rc
    deallocate(numbers, holders)
    call MPI_Finalize(ierr)
    stop
  end if
  do
    rc = korvo_get_motion(c)
    if (rc /= 0) exit
    x => korvo_x(l)
    f => korvo_f(l)
    m => korvo_m(l)
    kl => korvo_klabels(l)
    dl => korvo_dlabels(l)
    do j = 1, korvo_count(l)
      f(:, j) = x(:, j) * (2d0 / holders(j))
      m(:, j) = [dble(korvo_global_number(c, j)), 0d0, 0d0] / holders(j)
    end do
    dl = kl
    rf => korvo_ref_f(l)
    rf = (rank + 1) * [1d0, 2d0, 3d0]
    rm => korvo_ref_m(l)
    rm = 0
    rc = korvo_put_forces(c, mod(n, 2) == 1)
    if (rc /= 0) exit
    n = n + 1
  end do
  if (rc == korvo_end) then
    print '(a, i0, a, i0, a)', 'ftn parallel: rank ', rank, ': ', n, ' exchanges, the solver ended the run'
  else
    print '(a, i0, a, i0)', 'ftn parallel: rank ', rank, ': failed: ', korvo_failure(c)
  end if
  rc = korvo_destroy(c)
  deallocate(numbers, holders)
  call MPI_Finalize(ierr)
end program
