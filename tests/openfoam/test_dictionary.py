"""Every bad entry of the coupling's and the motion solver's dictionaries
ends the run with its own error before anything connects."""

import socket

import pytest

CD = "system/controlDict"
DM = "constant/dynamicMeshDict"
PORT = "system/korvoPort"

CASES = [
    # (name, file, pattern, replacement, message)
    ("host_missing", CD, r'^\s*host .*\n', "", "entry 'host' missing"),
    ("host_number", CD, r'host\s+"127.0.0.1";', "host 12;", "host must be a name or an address in quotes"),
    ("port_missing", PORT, r"^port .*", "", "entry 'port' missing"),
    ("port_zero", PORT, r"^port .*", "port 0;", "port must be a whole number from 1 to 65535, not 0"),
    ("port_too_big", PORT, r"^port .*", "port 70000;", "from 1 to 65535, not 70000"),
    ("port_not_whole", PORT, r"^port .*", "port 4000.5;", "from 1 to 65535, not 4000.5"),
    ("timeout_negative", CD, r"connectTimeout\s+\d+;", "connectTimeout -1;",
     "connectTimeout must be whole seconds from 0 to 86400, not -1"),
    ("patches_missing", CD, r"^\s*patches\s+\(body\);\n(?=\s*// The solver)", "", "entry 'patches' missing"),
    ("patches_empty", CD, r"patches\s+\(body\);(?=\n\s*// The solver)", "patches ();", "patches is empty"),
    ("patch_unknown", CD, r"patches\s+\(body\);(?=\n\s*// The solver)", "patches (body wing);",
     "patches: no patch matches wing"),
    ("centre_missing", CD, r"^\s*centreOfRotation .*\n", "", "entry 'centreOfRotation' missing"),
    ("orientation_scaled", CD, r"orientation\s*\([^;]*\);", "orientation (2 0 0 0 1 0 0 0 1);",
     "orientation must be a rotation matrix"),
    ("orientation_mirror", CD, r"orientation\s*\([^;]*\);", "orientation (-1 0 0 0 1 0 0 0 1);",
     "orientation must be a rotation matrix"),
    ("rhoInf_missing", CD, r"^\s*rhoInf\s+1;\n(?=\s*\}\n\n\s*forces)", "", "entry 'rhoInf' missing"),
    ("rhoInf_zero", CD, r"rhoInf\s+1;(?=\n\s*\}\n\n\s*forces)", "rhoInf 0;", "rhoInf must be positive, not 0"),
    ("unknown_entry", CD, r"connectTimeout\s+\d+;", "connectTimeout 0; prot 4;", "unknown entry 'prot'"),
    ("execute_interval", CD, r"connectTimeout\s+\d+;", "connectTimeout 0; executeInterval 2;",
     "'executeInterval' not allowed: the coupling runs in every time step"),
    ("time_start", CD, r"connectTimeout\s+\d+;", "connectTimeout 0; timeStart 0.05;",
     "'timeStart' not allowed"),
    ("adjustable_time_step", CD, r"^adjustTimeStep .*", "adjustTimeStep yes;", "adjustTimeStep must be off"),
    ("nodes_zero", CD, r"connectTimeout\s+\d+;", "connectTimeout 0; nodes 0;",
     "nodes must be the count of the solver's nodes (1 or more) or the list of their labels, not 0"),
    ("nodes_word", CD, r"connectTimeout\s+\d+;", "connectTimeout 0; nodes many;",
     "nodes must be the count of the solver's nodes"),
    ("nodes_empty_list", CD, r"connectTimeout\s+\d+;", "connectTimeout 0; nodes ();", "nodes is an empty list"),
    ("node_label_twice", CD, r"connectTimeout\s+\d+;", "connectTimeout 0; nodes (7 8 7);",
     "node label 7 listed twice in nodes"),
    ("node_label_negative", CD, r"connectTimeout\s+\d+;", "connectTimeout 0; nodes (7 -1);",
     "node label -1 out of range (0 to 4294967295)"),
    ("nodes_beyond_the_kits_block", CD, r"connectTimeout\s+\d+;", "connectTimeout 0; nodes 100000000; referenceNode yes;",
     "nodes 100000000 is more than the kit exchanges in one block with this layout (at most 29826161 nodes)"),
    ("node_label_past_32_bits", CD, r"connectTimeout\s+\d+;", "connectTimeout 0; nodes (7 4294967296);",
     "node label 4294967296 out of range (0 to 4294967295)"),
    ("node_label_not_whole", CD, r"connectTimeout\s+\d+;", "connectTimeout 0; nodes (7 8.5);",
     "node label 8.5 out of range (0 to 4294967295)"),
    ("node_list_count_differs", CD, r"connectTimeout\s+\d+;", "connectTimeout 0; nodes 3(7 8);",
     "nodes says 3 labels and lists 2"),
    ("pose_tolerance_zero", CD, r"connectTimeout\s+\d+;", "connectTimeout 0; poseTolerance 0;",
     "poseTolerance must be a positive length, not 0"),
    ("clamp_a_coupled_patch", CD, r"connectTimeout\s+\d+;", "connectTimeout 0; clamp (body);",
     "clamp: patch body is one of the coupling's patches"),
    ("rotation_unknown", CD, r"connectTimeout\s+\d+;", "connectTimeout 0; nodes 2; referenceNode yes; rotation quaternion;",
     "rotation must be mat, theta, euler123 or none (or matrix, vector), not quaternion"),
    ("rotation_without_nodes", CD, r"connectTimeout\s+\d+;", "connectTimeout 0; rotation matrix;",
     "rotation is the nodes' orientation: it needs nodes"),
    ("no_reference_without_nodes", CD, r"connectTimeout\s+\d+;", "connectTimeout 0; referenceNode no;",
     "referenceNode no needs nodes"),
    ("centre_without_reference", CD, r"connectTimeout\s+\d+;", "connectTimeout 0; nodes 2;",
     "centreOfRotation and orientation are the reference node's: not allowed with referenceNode no"),
    ("reference_rotation_none", CD, r"connectTimeout\s+\d+;",
     "connectTimeout 0; nodes 2; referenceNode yes; referenceRotation none;",
     "referenceRotation must be mat, theta or euler123 (or matrix, vector), not none"),
    ("coupling_missing", DM, r"^\s*coupling .*\n", "", "korvoRigidBody: entry 'coupling' missing"),
    ("coupling_unknown", DM, r"coupling\s+body;", "coupling wing;",
     "korvoRigidBody: coupling wing: controlDict's functions have no entry wing"),
    ("distances_swapped", DM, r"outerDistance .*", "outerDistance 0.01;",
     "need 0 <= innerDistance < outerDistance, not 0.05 and 0.01"),
]


@pytest.fixture(scope="module")
def closed_port():
    """A loopback port that refuses connections (bound, never listening)."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    yield s.getsockname()[1]
    s.close()


@pytest.mark.parametrize("name,file,pattern,repl,message", CASES, ids=[c[0] for c in CASES])
def test_bad_entry_gives_its_error_before_connecting(case, closed_port, name, file, pattern, repl, message):
    case.set_port(closed_port)
    case.edit(CD, r"connectTimeout\s+\d+;", "connectTimeout 0;")
    case.edit(file, pattern, repl)
    rc, log = case.foam(1)
    assert rc != 0
    assert message in log, log[-3000:]
    assert "FOAM FATAL" in log
    assert "Initialising Winsock" not in log


def test_good_dictionary_gets_as_far_as_connecting(case, closed_port):
    # The same set-up without a fault: it passes every check and then fails
    # to connect, so the cases above fail on their entry alone.
    case.set_port(closed_port)
    case.edit(CD, r"connectTimeout\s+\d+;", "connectTimeout 0;")
    rc, log = case.foam(1)
    assert rc != 0
    assert "Initialising Winsock" in log
    assert f"connection to the Korvo solver at 127.0.0.1:{closed_port} broken while connecting" in log


@pytest.mark.parametrize("nodes", ["(0 2147483648 4294967295)", "3(0 2147483648 4294967295)"])
def test_node_labels_up_to_32_bits_are_taken(case, closed_port, nodes):
    # Past OpenFOAM's own label: still the solver's labels.
    case.set_port(closed_port)
    case.edit(CD, r"connectTimeout\s+\d+;", f"connectTimeout 0; nodes {nodes}; referenceNode yes;")
    rc, log = case.foam(1)
    assert rc != 0
    assert "broken while connecting" in log, log[-3000:]


def test_node_count_beyond_the_memory_is_an_error_naming_the_entry(case, closed_port):
    # Within what the kit exchanges, but not what this process may hold.
    import subprocess
    case.set_port(closed_port)
    case.edit(CD, r"connectTimeout\s+\d+;", "connectTimeout 0; nodes 20000000; referenceNode yes;")
    p = subprocess.run(["bash", "-c", "ulimit -v 2000000; exec pimpleFoam"], cwd=case.path, env=case.env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    log = p.stdout.decode(errors="replace")
    assert p.returncode == 1, log[-3000:]
    assert "korvoCoupling body: no memory for 20000000 nodes (the nodes entry)" in log, log[-3000:]
