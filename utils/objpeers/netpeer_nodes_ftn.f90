! netpeer_nodes_ftn.f90: the by-reference driver of the nodal network peer.
!
! Shows how an external code written in Fortran works the nodal coupling
! one call per exchange, through the peer module's entry points tdata,
! trecv, tforce and tsend (every argument by address; the compiler adds the
! trailing underscore).  The same driver runs over the plain peer module and
! over its object-interface variant: test_init has already parsed the
! command line, connected and negotiated when mainf is called.
!
! Each time step runs iters iterations; the last one sends the convergence
! flag.  The driver runs until an entry point reports a failure, which is
! also how the solver's normal end of the run shows ("recv failed"), and
! never returns.  The node arrays hold at most 100 nodes.  Matrices arrive
! column by column, so rr(i, j) is row i, column j; the listing shows them
! row by row.
!
! A coupling the driver cannot serve (more nodes than its arrays hold, or a
! shape tdata refuses) is a set-up failure like those of test_init: the
! refusal goes to standard error with the peer's prefix, and the program
! ends with status 1 before any exchange.

subroutine mainf(rc)
  use, intrinsic :: iso_fortran_env, only: error_unit
  implicit none
  integer(4), intent(inout) :: rc   ! status of the last entry-point call

  integer(4), parameter :: maxnodes = 100   ! the driver's node limit

  integer(4) :: refnode     ! nonzero with a reference node (from tdata)
  integer(4) :: nodes       ! node count (from tdata)
  integer(4) :: rot         ! 0 matrix, 1 rotation vector, 2 Euler 1-2-3
  integer(4) :: iters       ! iterations per time step
  integer(4) :: verb        ! nonzero: list the kinematics
  integer(4) :: converged   ! convergence flag handed to tsend
  integer(4) :: iter, n, i  ! iteration, node and component (row) counters
  integer(4) :: j           ! matrix column counter

  real(4) :: rx(3), rxp(3), romega(3)   ! reference node kinematics
  real(4) :: rr(3, 3)                   ! its orientation matrix ...
  real(4) :: rtheta(3)                  ! ... or its three angles
  equivalence (rr, rtheta)
  real(4) :: rf(3), rm(3)               ! reference node force and moment
  real(4) :: nx(3, maxnodes), nxp(3, maxnodes), nomega(3, maxnodes)  ! node kinematics
  real(4) :: nr(3, 3, maxnodes)         ! node orientation matrices ...
  real(4) :: ntheta(3, maxnodes)        ! ... or their angles, three per node
  equivalence (nr, ntheta)
  real(4) :: nf(3, maxnodes), nm(3, maxnodes)  ! node forces and moments

  ! tdata writes rc only when it refuses the coupling.
  rc = 0
  refnode = 0
  nodes = 0
  rot = 0
  iters = 1
  verb = 0
  call tdata(refnode, nodes, rot, iters, verb, rc)
  if (rc /= 0) then
    write (error_unit, '(a)') 'netpeer_nodes: tdata refused the coupling: labels, accelerations and nodes' // &
      ' without orientation are not supported by the driver'
    stop 1, quiet=.true.
  end if
  if (nodes > maxnodes) then
    write (error_unit, '(a,i0,a)') 'netpeer_nodes: NODES=', nodes, ' exceeds max (100)'
    stop 1, quiet=.true.
  end if

  do
    converged = 0
    do iter = 1, iters
      call trecv(rx, rr, rxp, romega, nx, nr, nxp, nomega, rc)
      if (rc /= 0) then
        write (*, '(a)') 'recv failed'
        stop
      end if

      if (verb /= 0) then
        if (refnode /= 0) then
          write (*, '(a)') 'reference node:'
          write (*, '(a,3(1x,es15.7))') 'x=', rx
          if (rot == 0) then
            write (*, '(a,9(1x,es15.7))') 'R=', ((rr(i, j), j = 1, 3), i = 1, 3)
          else if (rot == 1) then
            write (*, '(a,3(1x,es15.7))') 'THETA=', rtheta
          else if (rot == 2) then
            write (*, '(a,3(1x,es15.7))') 'EULER123=', rtheta
          end if
          write (*, '(a,3(1x,es15.7))') 'xp=', rxp
          write (*, '(a,3(1x,es15.7))') 'omega=', romega
        end if
        do n = 1, nodes
          write (*, '(a,1x,i0,a)') 'node', n, ':'
          write (*, '(a,3(1x,es15.7))') 'x=', nx(:, n)
          if (rot == 0) then
            write (*, '(a,9(1x,es15.7))') 'R=', ((nr(i, j, n), j = 1, 3), i = 1, 3)
          else if (rot == 1) then
            write (*, '(a,3(1x,es15.7))') 'THETA=', ntheta(:, n)
          else if (rot == 2) then
            write (*, '(a,3(1x,es15.7))') 'EULER123=', ntheta(:, n)
          end if
          write (*, '(a,3(1x,es15.7))') 'xp=', nxp(:, n)
          write (*, '(a,3(1x,es15.7))') 'omega=', nomega(:, n)
        end do
        flush (6)
      end if

      call tforce(rf, rm, nf, nm)
      if (iter == iters) converged = 1
      call tsend(rf, rm, nf, nm, converged, rc)
      if (rc /= 0) then
        write (*, '(a)') 'send failed'
        stop
      end if
    end do
  end do
end subroutine mainf
