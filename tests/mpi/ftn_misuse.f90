! ftn_misuse.f90: a Fortran code that misuses the module korvo, for the
! tests (on one rank): every accessor and exchange call on couplings never
! set up and on couplings whose set-up was refused and that were destroyed,
! set-ups with a port out of range or a negative count.  Prints one line per
! coupling and call; reaching the end (status 0) means nothing crashed.
!
!   ftn_misuse PORT     (PORT: a port where nothing listens)
program ftn_misuse
  use mpi
  use korvo
  implicit none
  type(korvo_nodal) :: c
  type(korvo_modal) :: q
  type(korvo_mpi_nodal) :: pc
  type(korvo_mpi_modal) :: pq
  character(len=16) :: arg
  integer :: port, ierr, rc

  call MPI_Init(ierr)
  call get_command_argument(1, arg)
  read (arg, *) port

  call serial('nodal never set up')
  call parallel('mpi nodal never set up')
  call modal('modal never set up')
  call mpi_modal('mpi modal never set up')

  ! 65536 + port would reach port, were it taken modulo 65536
  rc = korvo_nodal_init(c, '127.0.0.1', 65536 + port, 3, timeout=0)
  call result('nodal init, port beyond 65535', rc)
  rc = korvo_destroy(c)
  call serial('nodal destroyed')
  rc = korvo_nodal_init(c, '127.0.0.1', port, -5, timeout=0)
  call result('nodal init, -5 nodes', rc)
  rc = korvo_destroy(c)
  ! a set-up over one not destroyed releases it (the sanitizer build sees
  ! a leak otherwise)
  rc = korvo_modal_init(q, '127.0.0.1', 0, 2, timeout=0)
  call result('modal init, port 0', rc)
  rc = korvo_modal_init(q, '127.0.0.1', port, -1, timeout=0)
  call result('modal init, -1 modes', rc)
  rc = korvo_destroy(q)
  call modal('modal destroyed')

  rc = korvo_mpi_nodal_init(pc, MPI_COMM_WORLD, '127.0.0.1', -1, 3, timeout=0)
  call result('mpi nodal init, port -1', rc)
  print '(a, i0)', 'ftn misuse: its failure ', korvo_failure(pc)
  rc = korvo_mpi_nodal_init(pc, MPI_COMM_WORLD, '127.0.0.1', port, -5, timeout=0)
  call result('mpi nodal init, -5 nodes', rc)
  rc = korvo_destroy(pc)
  call parallel('mpi nodal destroyed')
  rc = korvo_mpi_modal_init(pq, MPI_COMM_WORLD, '127.0.0.1', port, -2, timeout=0)
  call result('mpi modal init, -2 modes', rc)
  print '(a, i0)', 'ftn misuse: its failure ', korvo_failure(pq)
  rc = korvo_destroy(pq)
  call mpi_modal('mpi modal destroyed')

  call MPI_Finalize(ierr)
  print '(a)', 'ftn misuse: done'
contains
  subroutine result(what, code)
    character(*), intent(in) :: what
    integer, intent(in) :: code
    print '(a, a, a, i0)', 'ftn misuse: ', what, ': ', code
  end subroutine

  subroutine serial(what)
    character(*), intent(in) :: what
    print '(a, a, a, i0, a, i0, 3(a, l1), 2(a, i0))', 'ftn misuse: ', what, ': count ', korvo_count(c), &
      ' cmd ', korvo_cmd(c), ' x ', associated(korvo_x(c)), ' r ', associated(korvo_r(c)), &
      ' ref ', associated(korvo_ref_x(c)), ' get ', korvo_get_motion(c), ' put ', korvo_put_forces(c, .true.)
  end subroutine

  subroutine modal(what)
    character(*), intent(in) :: what
    print '(a, a, a, i0, 2(a, l1), 2(a, i0))', 'ftn misuse: ', what, ': count ', korvo_count(q), &
      ' q ', associated(korvo_q(q)), ' ref ', associated(korvo_ref_r(q)), &
      ' get ', korvo_get_motion(q), ' put ', korvo_put_forces(q, .true.)
  end subroutine

  subroutine parallel(what)
    character(*), intent(in) :: what
    type(korvo_nodal) :: mine
    mine = korvo_local(pc)
    print '(a, a, 5(a, i0), a, l1, 2(a, i0))', 'ftn misuse: ', what, ': failure ', korvo_failure(pc), &
      ' nodes ', korvo_global_nodes(pc), ' number ', korvo_global_number(pc, 1), ' local count ', &
      korvo_count(mine), ' local cmd ', korvo_cmd(mine), ' local x ', associated(korvo_x(mine)), &
      ' get ', korvo_get_motion(pc), ' put ', korvo_put_forces(pc, .true.)
  end subroutine

  subroutine mpi_modal(what)
    character(*), intent(in) :: what
    type(korvo_modal) :: mine
    mine = korvo_local(pq)
    print '(a, a, 2(a, i0), a, l1, 2(a, i0))', 'ftn misuse: ', what, ': failure ', korvo_failure(pq), &
      ' local count ', korvo_count(mine), ' local q ', associated(korvo_q(mine)), &
      ' get ', korvo_get_motion(pq), ' put ', korvo_put_forces(pq, .true.)
  end subroutine
end program
