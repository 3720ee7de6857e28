"""Types of the extension korvo._korvo (see the package korvo)."""

import enum
from types import TracebackType
from typing import List, Literal, Optional, Tuple, Type, TypeVar, Union

import numpy as np
import numpy.typing as npt

__version__: str

Float64Array = npt.NDArray[np.float64]
LabelArray = npt.NDArray[np.uint32]
Int64Array = npt.NDArray[np.int64]
KeepAlive = Union[bool, Tuple[int, int, int], List[int]]
Rot = Literal["mat", "theta", "euler123", "none"]
RefRot = Literal["mat", "theta", "euler123"]

class CouplingError(OSError):
    code: Optional[int]

class CallOrderError(RuntimeError): ...

class Command(enum.IntEnum):
    REGULAR_DATA = 2
    GOTO_NEXT_STEP = 4
    ABORT = 5
    REGULAR_DATA_AND_GOTO_NEXT_STEP = 6
    NEGOTIATION = 7
    OK = 8

ES_REGULAR_DATA: Command
ES_GOTO_NEXT_STEP: Command
ES_ABORT: Command
ES_REGULAR_DATA_AND_GOTO_NEXT_STEP: Command
ES_NEGOTIATION: Command
ES_OK: Command

class RefNode:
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
    def omega(self) -> Float64Array: ...
    @property
    def xpp(self) -> Optional[Float64Array]: ...
    @property
    def omegap(self) -> Optional[Float64Array]: ...
    @property
    def f(self) -> Float64Array: ...
    @property
    def m(self) -> Float64Array: ...
    @property
    def k_label(self) -> Optional[int]: ...
    @property
    def d_label(self) -> Optional[int]: ...
    @d_label.setter
    def d_label(self, label: int) -> None: ...

_Self = TypeVar("_Self", bound="_Coupling")

class _Coupling:
    """What Nodal and Modal share (no such class exists at run time)."""
    def get_motion(self) -> bool: ...
    def put_forces(self, last: bool = False) -> None: ...
    def close(self) -> None: ...
    def fileno(self) -> int: ...
    def __enter__(self: "_Self") -> "_Self": ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        tb: Optional[TracebackType],
    ) -> bool: ...
    @property
    def command(self) -> Union[Command, int]: ...
    @property
    def step(self) -> int: ...
    @property
    def iteration(self) -> int: ...
    @property
    def closed(self) -> bool: ...
    @property
    def data_and_next(self) -> bool: ...
    @property
    def flags(self) -> int: ...
    @property
    def ref(self) -> Optional[RefNode]: ...

class Nodal(_Coupling):
    def __init__(
        self,
        host: str,
        port: int,
        nodes: int,
        *,
        refnode: bool = False,
        labels: bool = False,
        accels: bool = False,
        rot: Rot = "mat",
        ref_rot: Optional[RefRot] = None,
        timeout: float = 60.0,
        verbose: bool = False,
        data_and_next: bool = True,
        keepalive: KeepAlive = True,
    ) -> None: ...
    @property
    def nodes(self) -> int: ...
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

class Modal(_Coupling):
    def __init__(
        self,
        host: str,
        port: int,
        modes: int,
        *,
        refnode: bool = False,
        timeout: float = 60.0,
        verbose: bool = False,
        data_and_next: bool = True,
        keepalive: KeepAlive = True,
    ) -> None: ...
    @property
    def modes(self) -> int: ...
    @property
    def q(self) -> Float64Array: ...
    @property
    def qp(self) -> Float64Array: ...
    @property
    def p(self) -> Float64Array: ...

# korvo.record's scanner: per item (name, message, index, values).
ScannedItem = Tuple[str, Int64Array, Int64Array, Float64Array]

def scan_record(
    data: Union[bytes, bytearray, memoryview],
) -> Optional[
    Tuple[List[str], Optional[float], Int64Array, Int64Array, List[str], List[ScannedItem], Optional[str]]
]: ...

# korvo.rotation's converters (the client library's kvc_rot_*).
def rot_theta_to_mat(theta: npt.ArrayLike) -> Float64Array: ...
def rot_mat_to_theta(r: npt.ArrayLike) -> Float64Array: ...
def rot_euler123_to_mat(e: npt.ArrayLike) -> Float64Array: ...
def rot_mat_to_euler123(r: npt.ArrayLike) -> Float64Array: ...
