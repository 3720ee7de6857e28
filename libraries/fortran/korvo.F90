! korvo.F90: the Fortran module korvo, for flow solvers written in Fortran.
!
! `use korvo` gives a Fortran 2003 code the coupling client library and
! its partitioned layer for MPI (kvc_mpi) without a line of C: a coupling
! is a variable of type korvo_nodal or korvo_modal (serial: this process
! holds the connection) or korvo_mpi_nodal or korvo_mpi_modal (every rank
! of a communicator, the root holding the connection).  A set-up function
! connects, turns on TCP keep-alive, lays out and negotiates, as a peer of
! the kit does; then every iteration korvo_get_motion receives the
! kinematics and korvo_put_forces sends the loads, until korvo_get_motion
! returns korvo_end (the solver ended the run) or a failure (-1).  The
! record's arrays are Fortran pointers of the right shape, straight onto
! the library's buffers (c_f_pointer): korvo_x(c)(:, j) is node j's
! position, korvo_r(c)(:, :, j) its orientation matrix (row, column), and
! so on; node j counts from 1.  A partitioned coupling's rank reaches its
! own nodes through korvo_local(c), a serial view of its local record.
!
! Every function returns 0 on success and -1 on failure, after one line on
! standard error (the library's, the layer's, or the module's "korvo: ...";
! a refused negotiation names what was asked); korvo_get_motion returns
! korvo_end when the solver ended the run in order (ES_ABORT).  Nothing
! goes to standard output unless the set-up's verbose asks for it.  The
! exchange calls alternate, korvo_get_motion then korvo_put_forces: a call
! out of order is refused (-1) before anything is sent and the run goes on.
! Over MPI every result is the same on every rank, and korvo_failure(c)
! tells why a call failed (korvo_fail_*).  Every accessor of a coupling
! never set up or already destroyed gives nothing (0, a null pointer,
! korvo_fail_state).
! The communicator is the integer handle Fortran's MPI gives (use mpi, or
! mpif.h; MPI_COMM_WORLD), converted with MPI_Comm_f2c.  The layer is in
! the module when the kit was built with MPI; link the program with the
! MPI compiler wrapper (mpifort) then, serial or not.
module korvo
  use, intrinsic :: iso_c_binding
  implicit none
  private

  ! Orientation codes for rot (node orientation, plus optionally the
  ! reference node's own with korvo_ref_rot_*).
  integer, parameter, public :: korvo_rot_none = 0, korvo_rot_theta = 256, korvo_rot_mat = 512, &
                                korvo_rot_euler123 = 1024
  integer, parameter, public :: korvo_ref_rot_theta = 4096, korvo_ref_rot_mat = 8192, &
                                korvo_ref_rot_euler123 = 16384
  ! korvo_get_motion's result for the solver's orderly end.
  integer, parameter, public :: korvo_end = 1
  ! Commands, as korvo_cmd tells the last one.
  integer, parameter, public :: korvo_regular_data = 2, korvo_goto_next_step = 4, korvo_abort = 5, &
                                korvo_regular_data_and_goto_next_step = 6
  ! Why a partitioned call failed (korvo_failure).
  integer, parameter, public :: korvo_ok = 0, korvo_fail_argument = 1, korvo_fail_connect = 2, &
                                korvo_fail_layout = 3, korvo_fail_negotiate = 4, korvo_fail_exchange = 5, &
                                korvo_fail_step = 6, korvo_fail_state = 7

  ! A serial record, or a view of a rank's local record.
  type, public :: korvo_serial
    type(c_ptr) :: p = c_null_ptr   ! the C record
    logical :: owned = .false.      ! released by korvo_destroy (a view is not)
    logical :: modal = .false.      ! kvc_modal_t, else kvc_nodal_t
  end type
  type, extends(korvo_serial), public :: korvo_nodal
  end type
  type, extends(korvo_serial), public :: korvo_modal
  end type

  ! A partitioned record.
  type, public :: korvo_parallel
    type(c_ptr) :: p = c_null_ptr   ! the C record
    logical :: modal = .false.      ! kvc_mpi_modal_t, else kvc_mpi_nodal_t
  end type
  type, extends(korvo_parallel), public :: korvo_mpi_nodal
  end type
  type, extends(korvo_parallel), public :: korvo_mpi_modal
  end type

  public :: korvo_nodal_init, korvo_modal_init
  public :: korvo_get_motion, korvo_put_forces, korvo_destroy, korvo_cmd, korvo_count
  public :: korvo_x, korvo_theta, korvo_r, korvo_euler123, korvo_xp, korvo_omega, korvo_xpp, korvo_omegap, &
            korvo_f, korvo_m, korvo_klabels, korvo_dlabels
  public :: korvo_ref_x, korvo_ref_theta, korvo_ref_r, korvo_ref_euler123, korvo_ref_xp, korvo_ref_omega, &
            korvo_ref_xpp, korvo_ref_omegap, korvo_ref_f, korvo_ref_m, korvo_ref_klabel, korvo_ref_dlabel
  public :: korvo_q, korvo_qp, korvo_p
  public :: korvo_rot_theta_to_mat, korvo_rot_mat_to_theta, korvo_rot_euler123_to_mat, korvo_rot_mat_to_euler123
#ifdef KORVO_F_MPI
  public :: korvo_mpi_nodal_init, korvo_mpi_modal_init, korvo_local, korvo_failure, korvo_global_number, &
            korvo_global_nodes
#endif

  interface korvo_get_motion
    module procedure serial_get
#ifdef KORVO_F_MPI
    module procedure parallel_get
#endif
  end interface
  interface korvo_put_forces
    module procedure serial_put
#ifdef KORVO_F_MPI
    module procedure parallel_put
#endif
  end interface
  interface korvo_destroy
    module procedure serial_destroy
#ifdef KORVO_F_MPI
    module procedure parallel_destroy
#endif
  end interface
#ifdef KORVO_F_MPI
  interface korvo_local
    module procedure local_nodal, local_modal
  end interface
#endif

  ! The conversions between the orientation forms, straight from the client
  ! library (kvc_rot_*, kvc.h): a matrix r(3, 3) is (row, column), as
  ! korvo_r and korvo_ref_r give it; theta the rotation vector, e the Euler
  ! angles 1-2-3 (r = R1(e(1)) R2(e(2)) R3(e(3))).  Exact to round-off over
  ! the whole range (near 0, near a half turn, at gimbal lock); input and
  ! output may not be the same array.
  interface
    subroutine korvo_rot_theta_to_mat(theta, r) bind(C, name='kvc_rot_theta_to_mat')
      import :: c_double
      real(c_double), intent(in) :: theta(3)
      real(c_double), intent(out) :: r(3, 3)
    end subroutine
    ! |theta| in [0, pi]; at a half turn either of the two opposite vectors.
    subroutine korvo_rot_mat_to_theta(r, theta) bind(C, name='kvc_rot_mat_to_theta')
      import :: c_double
      real(c_double), intent(in) :: r(3, 3)
      real(c_double), intent(out) :: theta(3)
    end subroutine
    subroutine korvo_rot_euler123_to_mat(e, r) bind(C, name='kvc_rot_euler123_to_mat')
      import :: c_double
      real(c_double), intent(in) :: e(3)
      real(c_double), intent(out) :: r(3, 3)
    end subroutine
    ! e(2) in [-pi/2, pi/2], e(1) and e(3) in [-pi, pi]; at gimbal lock e(3)
    ! is 0 and e(1) carries the turn.
    subroutine korvo_rot_mat_to_euler123(r, e) bind(C, name='kvc_rot_mat_to_euler123')
      import :: c_double
      real(c_double), intent(in) :: r(3, 3)
      real(c_double), intent(out) :: e(3)
    end subroutine
  end interface

  ! The C side (korvo_f.cpp, korvo_f_mpi.cpp).
  interface
    function f_nodal_new() bind(C, name='korvo_f_nodal_new') result(p)
      import :: c_ptr
      type(c_ptr) :: p
    end function
    function f_nodal_init(p, host, port, refnode, nodes, labels, rot, accels, timeout, data_and_next, verbose, &
                          ka_off, ka_idle, ka_interval, ka_count) bind(C, name='korvo_f_nodal_init') result(rc)
      import :: c_ptr, c_char, c_int
      type(c_ptr), value :: p
      character(kind=c_char), intent(in) :: host(*)
      integer(c_int), value :: port, refnode, nodes, labels, rot, accels, timeout, data_and_next, verbose, &
                               ka_off, ka_idle, ka_interval, ka_count
      integer(c_int) :: rc
    end function
    function f_nodal_get(p) bind(C, name='korvo_f_nodal_get_motion') result(rc)
      import :: c_ptr, c_int
      type(c_ptr), value :: p
      integer(c_int) :: rc
    end function
    function f_nodal_put(p, last) bind(C, name='korvo_f_nodal_put_forces') result(rc)
      import :: c_ptr, c_int
      type(c_ptr), value :: p
      integer(c_int), value :: last
      integer(c_int) :: rc
    end function
    subroutine f_nodal_free(p) bind(C, name='korvo_f_nodal_free')
      import :: c_ptr
      type(c_ptr), value :: p
    end subroutine
    function f_nodal_info(p, what) bind(C, name='korvo_f_nodal_info') result(v)
      import :: c_ptr, c_int
      type(c_ptr), value :: p
      integer(c_int), value :: what
      integer(c_int) :: v
    end function
    function f_nodal_array(p, which) bind(C, name='korvo_f_nodal_array') result(a)
      import :: c_ptr, c_int
      type(c_ptr), value :: p
      integer(c_int), value :: which
      type(c_ptr) :: a
    end function
    function f_ref(p, modal, which) bind(C, name='korvo_f_ref') result(a)
      import :: c_ptr, c_int
      type(c_ptr), value :: p
      integer(c_int), value :: modal, which
      type(c_ptr) :: a
    end function
    function f_modal_new() bind(C, name='korvo_f_modal_new') result(p)
      import :: c_ptr
      type(c_ptr) :: p
    end function
    function f_modal_init(p, host, port, refnode, modes, timeout, data_and_next, verbose, ka_off, ka_idle, &
                          ka_interval, ka_count) bind(C, name='korvo_f_modal_init') result(rc)
      import :: c_ptr, c_char, c_int
      type(c_ptr), value :: p
      character(kind=c_char), intent(in) :: host(*)
      integer(c_int), value :: port, refnode, modes, timeout, data_and_next, verbose, ka_off, ka_idle, &
                               ka_interval, ka_count
      integer(c_int) :: rc
    end function
    function f_modal_get(p) bind(C, name='korvo_f_modal_get_motion') result(rc)
      import :: c_ptr, c_int
      type(c_ptr), value :: p
      integer(c_int) :: rc
    end function
    function f_modal_put(p, last) bind(C, name='korvo_f_modal_put_forces') result(rc)
      import :: c_ptr, c_int
      type(c_ptr), value :: p
      integer(c_int), value :: last
      integer(c_int) :: rc
    end function
    subroutine f_modal_free(p) bind(C, name='korvo_f_modal_free')
      import :: c_ptr
      type(c_ptr), value :: p
    end subroutine
    function f_modal_info(p, what) bind(C, name='korvo_f_modal_info') result(v)
      import :: c_ptr, c_int
      type(c_ptr), value :: p
      integer(c_int), value :: what
      integer(c_int) :: v
    end function
    function f_modal_array(p, which) bind(C, name='korvo_f_modal_array') result(a)
      import :: c_ptr, c_int
      type(c_ptr), value :: p
      integer(c_int), value :: which
      type(c_ptr) :: a
    end function
    function f_view_exchange(put) bind(C, name='korvo_f_view_exchange') result(rc)
      import :: c_int
      integer(c_int), value :: put
      integer(c_int) :: rc
    end function
#ifdef KORVO_F_MPI
    function f_mpi_nodal_new() bind(C, name='korvo_f_mpi_nodal_new') result(p)
      import :: c_ptr
      type(c_ptr) :: p
    end function
    function f_mpi_nodal_init(p, comm, root, host, port, refnode, nodes, global_number, given, labels, rot, accels, &
                              timeout, data_and_next, verbose, ka_off, ka_idle, ka_interval, ka_count, busy_wait) &
        bind(C, name='korvo_f_mpi_nodal_init') result(rc)
      import :: c_ptr, c_char, c_int
      type(c_ptr), value :: p
      integer(c_int), value :: comm, root
      character(kind=c_char), intent(in) :: host(*)
      integer(c_int), value :: port, refnode, nodes
      type(c_ptr), value :: global_number
      integer(c_int), value :: given, labels, rot, accels, timeout, data_and_next, verbose, ka_off, ka_idle, &
                               ka_interval, ka_count, busy_wait
      integer(c_int) :: rc
    end function
    function f_mpi_nodal_get(p) bind(C, name='korvo_f_mpi_nodal_get_motion') result(rc)
      import :: c_ptr, c_int
      type(c_ptr), value :: p
      integer(c_int) :: rc
    end function
    function f_mpi_nodal_put(p, last) bind(C, name='korvo_f_mpi_nodal_put_forces') result(rc)
      import :: c_ptr, c_int
      type(c_ptr), value :: p
      integer(c_int), value :: last
      integer(c_int) :: rc
    end function
    subroutine f_mpi_nodal_free(p) bind(C, name='korvo_f_mpi_nodal_free')
      import :: c_ptr
      type(c_ptr), value :: p
    end subroutine
    function f_mpi_nodal_local(p) bind(C, name='korvo_f_mpi_nodal_local') result(l)
      import :: c_ptr
      type(c_ptr), value :: p
      type(c_ptr) :: l
    end function
    function f_mpi_nodal_info(p, what) bind(C, name='korvo_f_mpi_nodal_info') result(v)
      import :: c_ptr, c_int
      type(c_ptr), value :: p
      integer(c_int), value :: what
      integer(c_int) :: v
    end function
    function f_mpi_nodal_global(p, j) bind(C, name='korvo_f_mpi_nodal_global') result(v)
      import :: c_ptr, c_int
      type(c_ptr), value :: p
      integer(c_int), value :: j
      integer(c_int) :: v
    end function
    function f_mpi_modal_new() bind(C, name='korvo_f_mpi_modal_new') result(p)
      import :: c_ptr
      type(c_ptr) :: p
    end function
    function f_mpi_modal_init(p, comm, root, host, port, refnode, modes, timeout, data_and_next, verbose, &
                              ka_off, ka_idle, ka_interval, ka_count, busy_wait) &
        bind(C, name='korvo_f_mpi_modal_init') result(rc)
      import :: c_ptr, c_char, c_int
      type(c_ptr), value :: p
      integer(c_int), value :: comm, root
      character(kind=c_char), intent(in) :: host(*)
      integer(c_int), value :: port, refnode, modes, timeout, data_and_next, verbose, ka_off, ka_idle, &
                               ka_interval, ka_count, busy_wait
      integer(c_int) :: rc
    end function
    function f_mpi_modal_get(p) bind(C, name='korvo_f_mpi_modal_get_motion') result(rc)
      import :: c_ptr, c_int
      type(c_ptr), value :: p
      integer(c_int) :: rc
    end function
    function f_mpi_modal_put(p, last) bind(C, name='korvo_f_mpi_modal_put_forces') result(rc)
      import :: c_ptr, c_int
      type(c_ptr), value :: p
      integer(c_int), value :: last
      integer(c_int) :: rc
    end function
    subroutine f_mpi_modal_free(p) bind(C, name='korvo_f_mpi_modal_free')
      import :: c_ptr
      type(c_ptr), value :: p
    end subroutine
    function f_mpi_modal_local(p) bind(C, name='korvo_f_mpi_modal_local') result(l)
      import :: c_ptr
      type(c_ptr), value :: p
      type(c_ptr) :: l
    end function
    function f_mpi_modal_failure(p) bind(C, name='korvo_f_mpi_modal_failure') result(v)
      import :: c_ptr, c_int
      type(c_ptr), value :: p
      integer(c_int) :: v
    end function
#endif
  end interface

contains

  ! 1 or 0 for an optional flag, dflt when absent.
  integer(c_int) function flag(x, dflt)
    logical, intent(in), optional :: x
    logical, intent(in) :: dflt
    logical :: v
    v = dflt
    if (present(x)) v = x
    flag = merge(1_c_int, 0_c_int, v)
  end function

  ! An optional integer, dflt when absent.
  integer(c_int) function opt(x, dflt)
    integer, intent(in), optional :: x
    integer, intent(in) :: dflt
    opt = int(dflt, c_int)
    if (present(x)) opt = int(x, c_int)
  end function

  ! Sets up a serial nodal coupling with the solver at host:port (1 to
  ! 65535): connect (retrying a refused connection for timeout seconds,
  ! default 60; 0 tries once, negative without end), keep-alive (on unless
  ! keepalive is .false.; the probes' idle, interval and count default to
  ! the peers'), lay out (nodes nodes, 0 or more; refnode, labels, accels
  ! default to .false., rot to korvo_rot_mat) and negotiate.  data_and_next
  ! (default .true.) makes the last iteration's korvo_put_forces deliver its
  ! loads with the step's end.  verbose (default .false.) shows the
  ! connection lines and the progress traces on standard output.  0, or -1
  ! (release c with korvo_destroy either way).  A coupling c already holds
  ! is released first.
  integer function korvo_nodal_init(c, host, port, nodes, refnode, labels, rot, accels, timeout, data_and_next, &
                                    verbose, keepalive, keepalive_idle, keepalive_interval, keepalive_count) result(rc)
    type(korvo_nodal), intent(inout) :: c
    character(*), intent(in) :: host
    integer, intent(in) :: port, nodes
    logical, intent(in), optional :: refnode, labels, accels, data_and_next, verbose, keepalive
    integer, intent(in), optional :: rot, timeout, keepalive_idle, keepalive_interval, keepalive_count
    rc = serial_destroy(c)   ! a coupling set up before: its connection closed
    c%p = f_nodal_new()
    c%owned = .true.
    c%modal = .false.
    rc = -1
    if (.not. c_associated(c%p)) return
    rc = f_nodal_init(c%p, trim(host)//c_null_char, int(port, c_int), flag(refnode, .false.), int(nodes, c_int), &
                      flag(labels, .false.), opt(rot, korvo_rot_mat), flag(accels, .false.), opt(timeout, 60), &
                      flag(data_and_next, .true.), flag(verbose, .false.), 1_c_int - flag(keepalive, .true.), &
                      opt(keepalive_idle, 0), opt(keepalive_interval, 0), opt(keepalive_count, 0))
  end function

  ! As korvo_nodal_init, for a modal coupling of modes modes.
  integer function korvo_modal_init(c, host, port, modes, refnode, timeout, data_and_next, verbose, keepalive, &
                                    keepalive_idle, keepalive_interval, keepalive_count) result(rc)
    type(korvo_modal), intent(inout) :: c
    character(*), intent(in) :: host
    integer, intent(in) :: port, modes
    logical, intent(in), optional :: refnode, data_and_next, verbose, keepalive
    integer, intent(in), optional :: timeout, keepalive_idle, keepalive_interval, keepalive_count
    rc = serial_destroy(c)   ! a coupling set up before: its connection closed
    c%p = f_modal_new()
    c%owned = .true.
    c%modal = .true.
    rc = -1
    if (.not. c_associated(c%p)) return
    rc = f_modal_init(c%p, trim(host)//c_null_char, int(port, c_int), flag(refnode, .false.), int(modes, c_int), &
                      opt(timeout, 60), flag(data_and_next, .true.), flag(verbose, .false.), &
                      1_c_int - flag(keepalive, .true.), opt(keepalive_idle, 0), opt(keepalive_interval, 0), &
                      opt(keepalive_count, 0))
  end function

  ! Receives the motion: 0, korvo_end when the solver ended the run, -1.
  ! A call out of order (a second receive before the loads) is refused, and
  ! the run goes on.
  integer function serial_get(c) result(rc)
    class(korvo_serial), intent(inout) :: c
    if (c_associated(c%p) .and. .not. c%owned) then
      rc = f_view_exchange(0_c_int)
    else if (c%modal) then
      rc = f_modal_get(c%p)
    else
      rc = f_nodal_get(c%p)
    end if
  end function

  ! Sends the loads; last ends the time step.  0 or -1.  A call out of
  ! order (loads before any motion, or twice for one) is refused before
  ! anything is sent, and the run goes on.
  integer function serial_put(c, last) result(rc)
    class(korvo_serial), intent(inout) :: c
    logical, intent(in) :: last
    if (c_associated(c%p) .and. .not. c%owned) then
      rc = f_view_exchange(1_c_int)
    else if (c%modal) then
      rc = f_modal_put(c%p, merge(1_c_int, 0_c_int, last))
    else
      rc = f_nodal_put(c%p, merge(1_c_int, 0_c_int, last))
    end if
  end function

  ! Closes the connection and frees the record (a view: nothing).  0.
  integer function serial_destroy(c) result(rc)
    class(korvo_serial), intent(inout) :: c
    rc = 0
    if (c%owned .and. c_associated(c%p)) then
      if (c%modal) then
        call f_modal_free(c%p)
      else
        call f_nodal_free(c%p)
      end if
    end if
    c%p = c_null_ptr
    c%owned = .false.
  end function

  ! The command of the last exchange (korvo_regular_data, ...).
  integer function korvo_cmd(c)
    class(korvo_serial), intent(in) :: c
    if (c%modal) then
      korvo_cmd = f_modal_info(c%p, 1_c_int)
    else
      korvo_cmd = f_nodal_info(c%p, 1_c_int)
    end if
  end function

  ! The record's nodes, or modes.
  integer function korvo_count(c)
    class(korvo_serial), intent(in) :: c
    if (c%modal) then
      korvo_count = f_modal_info(c%p, 0_c_int)
    else
      korvo_count = f_nodal_info(c%p, 0_c_int)
    end if
  end function

  ! ---- Node arrays: null when the layout has none (size 0 without nodes) -

  ! Node array which of 3 values per node, shape (3, nodes).
  function vec3(c, which) result(v)
    type(korvo_nodal), intent(in) :: c
    integer(c_int), intent(in) :: which
    real(c_double), pointer :: v(:, :)
    type(c_ptr) :: a
    nullify(v)
    a = f_nodal_array(c%p, which)
    if (c_associated(a)) call c_f_pointer(a, v, [3, korvo_count(c)])
  end function

  function labels(c, which) result(v)
    type(korvo_nodal), intent(in) :: c
    integer(c_int), intent(in) :: which
    integer(c_int32_t), pointer :: v(:)
    type(c_ptr) :: a
    nullify(v)
    a = f_nodal_array(c%p, which)
    if (c_associated(a)) call c_f_pointer(a, v, [korvo_count(c)])
  end function

  function korvo_klabels(c) result(v)
    type(korvo_nodal), intent(in) :: c
    integer(c_int32_t), pointer :: v(:)
    v => labels(c, 0_c_int)
  end function
  function korvo_x(c) result(v)
    type(korvo_nodal), intent(in) :: c
    real(c_double), pointer :: v(:, :)
    v => vec3(c, 1_c_int)
  end function
  function korvo_theta(c) result(v)
    type(korvo_nodal), intent(in) :: c
    real(c_double), pointer :: v(:, :)
    v => vec3(c, 2_c_int)
  end function
  ! Orientation matrices, shape (3, 3, nodes): (row, column, node).
  function korvo_r(c) result(v)
    type(korvo_nodal), intent(in) :: c
    real(c_double), pointer :: v(:, :, :)
    type(c_ptr) :: a
    nullify(v)
    a = f_nodal_array(c%p, 3_c_int)
    if (c_associated(a)) call c_f_pointer(a, v, [3, 3, korvo_count(c)])
  end function
  function korvo_euler123(c) result(v)
    type(korvo_nodal), intent(in) :: c
    real(c_double), pointer :: v(:, :)
    v => vec3(c, 4_c_int)
  end function
  function korvo_xp(c) result(v)
    type(korvo_nodal), intent(in) :: c
    real(c_double), pointer :: v(:, :)
    v => vec3(c, 5_c_int)
  end function
  function korvo_omega(c) result(v)
    type(korvo_nodal), intent(in) :: c
    real(c_double), pointer :: v(:, :)
    v => vec3(c, 6_c_int)
  end function
  function korvo_xpp(c) result(v)
    type(korvo_nodal), intent(in) :: c
    real(c_double), pointer :: v(:, :)
    v => vec3(c, 7_c_int)
  end function
  function korvo_omegap(c) result(v)
    type(korvo_nodal), intent(in) :: c
    real(c_double), pointer :: v(:, :)
    v => vec3(c, 8_c_int)
  end function
  function korvo_dlabels(c) result(v)
    type(korvo_nodal), intent(in) :: c
    integer(c_int32_t), pointer :: v(:)
    v => labels(c, 9_c_int)
  end function
  ! Loads: forces and moments, shape (3, nodes).
  function korvo_f(c) result(v)
    type(korvo_nodal), intent(in) :: c
    real(c_double), pointer :: v(:, :)
    v => vec3(c, 10_c_int)
  end function
  function korvo_m(c) result(v)
    type(korvo_nodal), intent(in) :: c
    real(c_double), pointer :: v(:, :)
    v => vec3(c, 11_c_int)
  end function

  ! ---- The reference node, of either kind: null without one --------------

  function ref3(c, which) result(v)
    class(korvo_serial), intent(in) :: c
    integer(c_int), intent(in) :: which
    real(c_double), pointer :: v(:)
    type(c_ptr) :: a
    nullify(v)
    a = f_ref(c%p, merge(1_c_int, 0_c_int, c%modal), which)
    if (c_associated(a)) call c_f_pointer(a, v, [3])
  end function

  function ref_label(c, which) result(v)
    class(korvo_serial), intent(in) :: c
    integer(c_int), intent(in) :: which
    integer(c_int32_t), pointer :: v
    type(c_ptr) :: a
    nullify(v)
    a = f_ref(c%p, merge(1_c_int, 0_c_int, c%modal), which)
    if (c_associated(a)) call c_f_pointer(a, v)
  end function

  function korvo_ref_klabel(c) result(v)
    class(korvo_serial), intent(in) :: c
    integer(c_int32_t), pointer :: v
    v => ref_label(c, 0_c_int)
  end function
  function korvo_ref_x(c) result(v)
    class(korvo_serial), intent(in) :: c
    real(c_double), pointer :: v(:)
    v => ref3(c, 1_c_int)
  end function
  function korvo_ref_theta(c) result(v)
    class(korvo_serial), intent(in) :: c
    real(c_double), pointer :: v(:)
    v => ref3(c, 2_c_int)
  end function
  ! The orientation matrix, shape (3, 3): (row, column).
  function korvo_ref_r(c) result(v)
    class(korvo_serial), intent(in) :: c
    real(c_double), pointer :: v(:, :)
    type(c_ptr) :: a
    nullify(v)
    a = f_ref(c%p, merge(1_c_int, 0_c_int, c%modal), 3_c_int)
    if (c_associated(a)) call c_f_pointer(a, v, [3, 3])
  end function
  function korvo_ref_euler123(c) result(v)
    class(korvo_serial), intent(in) :: c
    real(c_double), pointer :: v(:)
    v => ref3(c, 4_c_int)
  end function
  function korvo_ref_xp(c) result(v)
    class(korvo_serial), intent(in) :: c
    real(c_double), pointer :: v(:)
    v => ref3(c, 5_c_int)
  end function
  function korvo_ref_omega(c) result(v)
    class(korvo_serial), intent(in) :: c
    real(c_double), pointer :: v(:)
    v => ref3(c, 6_c_int)
  end function
  function korvo_ref_xpp(c) result(v)
    class(korvo_serial), intent(in) :: c
    real(c_double), pointer :: v(:)
    v => ref3(c, 7_c_int)
  end function
  function korvo_ref_omegap(c) result(v)
    class(korvo_serial), intent(in) :: c
    real(c_double), pointer :: v(:)
    v => ref3(c, 8_c_int)
  end function
  function korvo_ref_dlabel(c) result(v)
    class(korvo_serial), intent(in) :: c
    integer(c_int32_t), pointer :: v
    v => ref_label(c, 9_c_int)
  end function
  function korvo_ref_f(c) result(v)
    class(korvo_serial), intent(in) :: c
    real(c_double), pointer :: v(:)
    v => ref3(c, 10_c_int)
  end function
  function korvo_ref_m(c) result(v)
    class(korvo_serial), intent(in) :: c
    real(c_double), pointer :: v(:)
    v => ref3(c, 11_c_int)
  end function

  ! ---- Modal arrays: one value per mode ----------------------------------

  function modal_array(c, which) result(v)
    type(korvo_modal), intent(in) :: c
    integer(c_int), intent(in) :: which
    real(c_double), pointer :: v(:)
    type(c_ptr) :: a
    nullify(v)
    a = f_modal_array(c%p, which)
    if (c_associated(a)) call c_f_pointer(a, v, [korvo_count(c)])
  end function
  function korvo_q(c) result(v)
    type(korvo_modal), intent(in) :: c
    real(c_double), pointer :: v(:)
    v => modal_array(c, 0_c_int)
  end function
  function korvo_qp(c) result(v)
    type(korvo_modal), intent(in) :: c
    real(c_double), pointer :: v(:)
    v => modal_array(c, 1_c_int)
  end function
  ! The generalised forces.
  function korvo_p(c) result(v)
    type(korvo_modal), intent(in) :: c
    real(c_double), pointer :: v(:)
    v => modal_array(c, 2_c_int)
  end function

#ifdef KORVO_F_MPI
  ! ---- Partitioned couplings (kvc_mpi) ------------------------------------

  ! Sets up a partitioned nodal coupling over the communicator comm, on
  ! every rank: nodes is this rank's node count (0 or more), global_number(j)
  ! the global number (from 1) of its node j, with at least nodes entries (a
  ! rank without nodes may give an empty array); without it, ranks in order
  ! and nodes in order.  A bad count or numbering on any rank fails every
  ! rank (korvo_fail_argument) after one message from that rank.  A node several ranks give is shared: each receives its
  ! kinematics and the solver gets the sum of their loads.  root (default 0)
  ! holds the connection; host and port count there.  The other arguments
  ! as for korvo_nodal_init; busy_wait keeps MPI's own busy wait for the
  ! root.  0 on every rank, or -1 on every rank (korvo_failure tells why).
  integer function korvo_mpi_nodal_init(c, comm, host, port, nodes, global_number, root, refnode, labels, rot, &
                                        accels, timeout, data_and_next, verbose, keepalive, keepalive_idle, &
                                        keepalive_interval, keepalive_count, busy_wait) result(rc)
    type(korvo_mpi_nodal), intent(inout) :: c
    integer, intent(in) :: comm, port, nodes
    character(*), intent(in) :: host
    integer, intent(in), optional :: global_number(:)
    integer, intent(in), optional :: root, rot, timeout, keepalive_idle, keepalive_interval, keepalive_count
    logical, intent(in), optional :: refnode, labels, accels, data_and_next, verbose, keepalive, busy_wait
    integer(c_int), allocatable, target :: numbers(:)
    type(c_ptr) :: given
    integer(c_int) :: n
    rc = parallel_destroy(c) ! a coupling set up before: released on every rank
    c%p = f_mpi_nodal_new()
    c%modal = .false.
    rc = -1
    if (.not. c_associated(c%p)) return
    ! A short array is refused on every rank (the C side checks n against
    ! nodes): this rank must still take part.
    given = c_null_ptr
    n = -1
    if (present(global_number)) then
      n = int(size(global_number), c_int)
      allocate(numbers(max(n, 1_c_int)))
      if (n > 0) then
        numbers(1:n) = int(global_number, c_int)
        given = c_loc(numbers(1))
      end if
    end if
    rc = f_mpi_nodal_init(c%p, int(comm, c_int), opt(root, 0), trim(host)//c_null_char, int(port, c_int), &
                          flag(refnode, .false.), int(nodes, c_int), given, n, flag(labels, .false.), &
                          opt(rot, korvo_rot_mat), flag(accels, .false.), opt(timeout, 60), &
                          flag(data_and_next, .true.), flag(verbose, .false.), 1_c_int - flag(keepalive, .true.), &
                          opt(keepalive_idle, 0), opt(keepalive_interval, 0), opt(keepalive_count, 0), &
                          flag(busy_wait, .false.))
  end function

  ! As korvo_mpi_nodal_init, for a modal coupling: every rank sees every
  ! mode and gives its part of each generalised force.
  integer function korvo_mpi_modal_init(c, comm, host, port, modes, root, refnode, timeout, data_and_next, &
                                        verbose, keepalive, keepalive_idle, keepalive_interval, keepalive_count, &
                                        busy_wait) result(rc)
    type(korvo_mpi_modal), intent(inout) :: c
    integer, intent(in) :: comm, port, modes
    character(*), intent(in) :: host
    integer, intent(in), optional :: root, timeout, keepalive_idle, keepalive_interval, keepalive_count
    logical, intent(in), optional :: refnode, data_and_next, verbose, keepalive, busy_wait
    rc = parallel_destroy(c) ! a coupling set up before: released on every rank
    c%p = f_mpi_modal_new()
    c%modal = .true.
    rc = -1
    if (.not. c_associated(c%p)) return
    rc = f_mpi_modal_init(c%p, int(comm, c_int), opt(root, 0), trim(host)//c_null_char, int(port, c_int), &
                          flag(refnode, .false.), int(modes, c_int), opt(timeout, 60), flag(data_and_next, .true.), &
                          flag(verbose, .false.), 1_c_int - flag(keepalive, .true.), opt(keepalive_idle, 0), &
                          opt(keepalive_interval, 0), opt(keepalive_count, 0), flag(busy_wait, .false.))
  end function

  integer function parallel_get(c) result(rc)
    class(korvo_parallel), intent(inout) :: c
    if (c%modal) then
      rc = f_mpi_modal_get(c%p)
    else
      rc = f_mpi_nodal_get(c%p)
    end if
  end function

  integer function parallel_put(c, last) result(rc)
    class(korvo_parallel), intent(inout) :: c
    logical, intent(in) :: last
    if (c%modal) then
      rc = f_mpi_modal_put(c%p, merge(1_c_int, 0_c_int, last))
    else
      rc = f_mpi_nodal_put(c%p, merge(1_c_int, 0_c_int, last))
    end if
  end function

  ! Releases the coupling on every rank.  A rank that releases it while
  ! the run goes on (leaving the loop early) ends the run: the others' next
  ! call fails with korvo_fail_step instead of waiting for it.  0.
  integer function parallel_destroy(c) result(rc)
    class(korvo_parallel), intent(inout) :: c
    rc = 0
    if (c_associated(c%p)) then
      if (c%modal) then
        call f_mpi_modal_free(c%p)
      else
        call f_mpi_nodal_free(c%p)
      end if
    end if
    c%p = c_null_ptr
  end function

  ! Why the last call failed (korvo_fail_*), the same on every rank;
  ! korvo_fail_state for a coupling never set up or destroyed.
  integer function korvo_failure(c)
    class(korvo_parallel), intent(in) :: c
    if (c%modal) then
      korvo_failure = f_mpi_modal_failure(c%p)
    else
      korvo_failure = f_mpi_nodal_info(c%p, 0_c_int)
    end if
  end function

  ! The rank's own nodes: a view of its local record (korvo_x(korvo_local(c))
  ! ...), valid until korvo_destroy(c).
  type(korvo_nodal) function local_nodal(c) result(v)
    type(korvo_mpi_nodal), intent(in) :: c
    v%p = f_mpi_nodal_local(c%p)
    v%owned = .false.
    v%modal = .false.
  end function
  type(korvo_modal) function local_modal(c) result(v)
    type(korvo_mpi_modal), intent(in) :: c
    v%p = f_mpi_modal_local(c%p)
    v%owned = .false.
    v%modal = .true.
  end function

  ! Local node j's global number (from 1).
  integer function korvo_global_number(c, j)
    type(korvo_mpi_nodal), intent(in) :: c
    integer, intent(in) :: j
    korvo_global_number = f_mpi_nodal_global(c%p, int(j, c_int))
  end function

  ! The whole coupling's nodes.
  integer function korvo_global_nodes(c)
    type(korvo_mpi_nodal), intent(in) :: c
    korvo_global_nodes = f_mpi_nodal_info(c%p, 1_c_int)
  end function
#endif

end module korvo
