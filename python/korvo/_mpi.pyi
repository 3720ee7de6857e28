"""Types of the extension korvo._mpi, the classes of korvo.mpi (see there)."""

from typing import Any, Optional, Sequence

from ._korvo import Float64Array, KeepAlive, LabelArray, RefRot, Rot, _Coupling

class _MpiCoupling(_Coupling):
    """What korvo.mpi's Nodal and Modal add to the serial couplings (no such
    class exists at run time)."""
    @property
    def rank(self) -> int: ...
    @property
    def root(self) -> int: ...
    @property
    def size(self) -> int: ...

class Nodal(_MpiCoupling):
    def __init__(
        self,
        comm: Any,
        root: int,
        host: str,
        port: int,
        global_index: Optional[Sequence[int]] = None,
        *,
        nodes: int = -1,
        refnode: bool = False,
        labels: bool = False,
        accels: bool = False,
        rot: Rot = "mat",
        ref_rot: Optional[RefRot] = None,
        timeout: float = 60.0,
        verbose: bool = False,
        data_and_next: bool = True,
        keepalive: KeepAlive = True,
        busy_wait: bool = False,
    ) -> None: ...
    @property
    def nodes(self) -> int: ...
    @property
    def global_nodes(self) -> int: ...
    @property
    def global_index(self) -> LabelArray: ...
    @property
    def x(self) -> Float64Array: ...
    @property
    def theta(self) -> Optional[Float64Array]: ...
    @property
    def r(self) -> Optional[Float64Array]: ...
    @property
    def euler_123(self) -> Optional[Float64Array]: ...
    @property
    def xp(self) -> Float64Array: ...
    @property
    def omega(self) -> Optional[Float64Array]: ...
    @property
    def xpp(self) -> Optional[Float64Array]: ...
    @property
    def omegap(self) -> Optional[Float64Array]: ...
    @property
    def k_labels(self) -> Optional[LabelArray]: ...
    @property
    def f(self) -> Float64Array: ...
    @property
    def m(self) -> Optional[Float64Array]: ...
    @property
    def d_labels(self) -> Optional[LabelArray]: ...

class Modal(_MpiCoupling):
    def __init__(
        self,
        comm: Any,
        root: int,
        host: str,
        port: int,
        modes: int,
        *,
        refnode: bool = False,
        timeout: float = 60.0,
        verbose: bool = False,
        data_and_next: bool = True,
        keepalive: KeepAlive = True,
        busy_wait: bool = False,
    ) -> None: ...
    @property
    def modes(self) -> int: ...
    @property
    def q(self) -> Float64Array: ...
    @property
    def qp(self) -> Float64Array: ...
    @property
    def p(self) -> Float64Array: ...
