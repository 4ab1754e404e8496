"""Reads and writes through each member, against the golden drive (the values the qvt command's golden
files show for it), and the drive's settings."""

import os
import subprocess
import sys

import pytest

import qvtdevice

READS = [
    # number, kind, value (its Python type is the value's)
    (1000, None, 0),
    (1001, None, 2316),
    (1005, None, 1285),
    (2000, None, 67072),  # a double word
    (3100, None, 108),  # a byte
    (3150, None, 173041),
    (65000, None, 961828433),  # the variant's four characters, "QVT9"
    (1001, "int", 2316),
    (1005, "dword", 1285),
    (1005, float, 1285.0),
    (1005, "float", 1285.0),
    (2000, int, 67072),
    (2000, "auto", 67072),
]


@pytest.mark.parametrize("number, kind, value", READS)
def test_read_gives_the_value_in_the_type_asked(drive, number, kind, value):
    read = drive.read(number, kind=kind)
    assert read == value
    assert type(read) is type(value)


WRITES = [
    # number, value, kind, then (kind, value) pairs read back
    (1020, 4660, None, [(None, 4660), ("word", 4660)]),
    (1021, 0x00FF, "word", [(None, 255)]),
    (1022, -2, None, [("int", -2), ("word", 65534), (None, 65534)]),  # a negative value goes as a signed word
    (1023, -32768, "int", [("int", -32768), ("word", 32768)]),
    (2000, 0x12345678, None, [(None, 0x12345678), ("int", 0x5678)]),  # a 32-bit number takes a double word
    (1024, 300.0, float, [(None, 300), (float, 300.0)]),
    (1025, 7.0, "word", [(None, 7)]),  # a whole float through an integer member
]


@pytest.mark.parametrize("number, value, kind, reads", WRITES)
def test_a_verified_write_reads_back_through_each_member(drive, number, value, kind, reads):
    before = drive.read(number)
    assert before != reads[0][1], "the case would pass with no write at all"
    drive.write(number, value, kind=kind, verify=True)
    for read_kind, expected in reads:
        assert drive.read(number, kind=read_kind) == expected, read_kind


REFUSED_WRITES = [
    # number, value, kind: nothing reaches the drive
    (1021, 70000, None),
    (1021, 65536, None),  # a word's first value beyond it
    (1021, -40000, "int"),
    (1021, 2**40, "dword"),
    (1021, 2**70, None),
    (1021, 2.5, "word"),
    (70000, 1, None),
    (1021, 70000, "dword"),  # the member takes it, the 16-bit register does not
    (2000, 2**32, None),  # an entry's field 0 holds 32 bits
    (3130, 3, None),  # a field of 1 bit
    (3130, 2, "word"),
    (2002, 3, None),  # an entry's field of 1 bit
    (2001, 4, None),  # an entry's field of 2 bits
    (3121, 16, None),  # a field of 4 bits
    (3100, 256, "byte"),
    (3130, -1, None),  # a field takes no negative value
    (1021, 1.5, None),  # a float that is not whole, for a number that holds an integer
    (1021, float("nan"), None),
    (1021, float("nan"), float),
    (1021, float("inf"), "float"),
    (1021, float("-inf"), None),
    (1021, 1e39, float),  # beyond any float
    (1021, 70000.0, float),  # its whole part does not fit the register
    (3130, 3.0, float),
]


@pytest.mark.parametrize("number, value, kind", REFUSED_WRITES)
def test_a_value_that_does_not_fit_is_refused_before_anything_is_sent(number, value, kind, tmp_path):
    trace = tmp_path / "frames"
    with qvtdevice.open("sim", trace=trace) as drive:
        before = drive.read(1021)
        sent = trace.read_bytes()
        with pytest.raises(qvtdevice.InvalidValueError) as refused:
            drive.write(number, value, kind=kind)
        assert refused.value.outcome == qvtdevice.Outcome.INVALID
        assert isinstance(refused.value, ValueError)
        assert trace.read_bytes() == sent, "a frame went to the drive"
        assert drive.read(1021) == before


EDGE_WRITES = [
    # number, value, kind, what Par reads back: the last value that fits is written
    (1021, 65535, None, 65535),
    (1022, -32768, None, 32768),
    (1023, 32767, "int", 32767),
    (2000, 0xFFFFFFFF, None, 0xFFFFFFFF),
    (2100, -2**31, "dword", 2**31),
    (3100, 255, "byte", 255),
    (3121, 15, None, 15),
    (3130, 1, None, 1),
    (2002, 1, None, 1),
    (2001, 3, None, 3),
    (1024, 7.0, None, 7),  # a whole float goes as the integer it is
]


@pytest.mark.parametrize("number, value, kind, back", EDGE_WRITES)
def test_the_last_value_that_fits_is_written(drive, number, value, kind, back):
    if drive.read(number) == back:
        drive.write(number, 0)  # the golden drive holds it already
    assert drive.read(number) != back, "the case would pass with no write at all"
    drive.write(number, value, kind=kind, verify=True)
    assert drive.read(number) == back


def test_a_write_that_reads_back_another_value_fails_verification(drive):
    # Through ParFloat a word parameter keeps the whole part of a float: 2.5 reads back as 2.
    with pytest.raises(qvtdevice.VerifyError) as mismatch:
        drive.write(1020, 2.5, kind=float, verify=True)
    assert mismatch.value.outcome == qvtdevice.Outcome.MISMATCH
    assert drive.read(1020) == 2
    drive.write(1020, 3.5, kind=float)  # without verify the same write succeeds
    assert drive.read(1020) == 3


@pytest.mark.parametrize("kind, error", [("words", ValueError), (str, ValueError), ("WORD", ValueError)])
def test_an_unknown_member_is_named(drive, kind, error):
    with pytest.raises(error, match="kind must be"):
        drive.read(1005, kind=kind)


def test_the_kind_is_taken_by_its_old_name_too(drive):
    drive.write(1022, -2, as_="int", verify=True)
    assert drive.read(1022, as_="int") == -2  # through Par: 65534
    assert isinstance(drive.read_many([1022], as_=float)[1022], float)
    with pytest.raises(TypeError, match="not both"):
        drive.read(1020, kind="word", as_="word")


def test_a_value_of_another_type_is_a_type_error(drive):
    with pytest.raises(TypeError):
        drive.write(1020, "12")


def test_ident_and_status_are_named_fields(drive):
    ident = drive.ident()
    assert ident == qvtdevice.Ident(variant="QVT9", firmware_series=9, firmware_revision=12, history_size=168)
    assert repr(ident) == "Ident(variant='QVT9', firmware_series=9, firmware_revision=12, history_size=168)"
    status = drive.status()
    assert status.bits == 0x4
    assert status.conditions == ("condition E3",)
    assert status.flags == qvtdevice.StatusFlag.E3
    assert qvtdevice.StatusFlag.E3 in status and "condition E3" in status
    assert qvtdevice.StatusFlag.E1 not in status
    assert status.condition and not status.idle


def test_an_idle_drive_reports_no_condition():
    with qvtdevice.open("sim", sim_options="--status 0") as drive:
        status = drive.status()
    assert status.idle and not status.condition
    assert qvtdevice.StatusFlag.IDLE in status


def test_timeout_address_and_broadcast_are_properties(drive):
    assert drive.timeout == 1000
    drive.timeout = 250
    assert drive.timeout == 250
    with pytest.raises(qvtdevice.InvalidValueError):
        drive.timeout = 0
    assert drive.timeout == 250
    drive.address = 5
    assert drive.address == 5
    drive.address = 255
    assert drive.address == 255
    drive.address = 0
    assert drive.address == 0
    assert drive.broadcast is False
    with qvtdevice.open("sim", timeout=300, address=3) as other:
        assert (other.timeout, other.address) == (300, 3)


def test_the_drive_names_its_line(drive):
    assert drive.label.startswith("sim -> /dev/pts/")
    assert repr(drive) == f"<qvtdevice.Drive on {drive.label}>"


def test_ports_lists_the_machines_serial_ports():
    ports = qvtdevice.ports()
    assert isinstance(ports, list)
    for port in ports:
        assert isinstance(port, qvtdevice.Port) and port.device


def test_ports_show_each_adapters_stable_names_and_latency_timer(tmp_path):
    # The device folder and kernel view of the test's own are read once per process: a process of its own.
    dev, sys_ = tmp_path / "dev", tmp_path / "sys"
    (dev / "serial" / "by-id").mkdir(parents=True)
    (dev / "serial" / "by-id" / "usb-QVT_Adapter_0042-if00-port0").symlink_to("../../ttyUSB0")
    (sys_ / "bus" / "usb-serial" / "devices" / "ttyUSB0").mkdir(parents=True)
    (sys_ / "bus" / "usb-serial" / "devices" / "ttyUSB0" / "latency_timer").write_text("16\n")
    script = ("import qvtdevice\nfor port in qvtdevice.ports():\n"
              "    if port.stable_names: print(port.device, port.latency, port.transport, *port.stable_names)")
    env = dict(os.environ, QVT_DEV_ROOT=str(dev), QVT_SYSFS_ROOT=str(sys_))
    run = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout == f"{dev}/ttyUSB0 16 usb {dev}/serial/by-id/usb-QVT_Adapter_0042-if00-port0\n"


@pytest.mark.parametrize("address", [256, -5, 2**40])
def test_an_address_beyond_0_to_255_is_refused(drive, address):
    # The object would keep its low 8 bits: 256 would be 0, -5 would be 251.
    drive.address = 7
    with pytest.raises(qvtdevice.InvalidValueError, match=f"the drive address is 0 to 255, not {address}"):
        drive.address = address
    assert drive.address == 7
    with pytest.raises(qvtdevice.InvalidValueError, match="the drive address is 0 to 255"):
        qvtdevice.open("sim", address=address)


def test_read_many_gives_each_value_or_its_own_failure(drive):
    # 1128 is refused by the drive; the numbers after it are still read.
    values = drive.read_many([1005, 1128, (1006, 0), 1000])
    assert list(values) == [1005, 1128, (1006, 0), 1000]
    assert values[1005] == 1285 and values[(1006, 0)] == 1536 and values[1000] == 0
    assert isinstance(values[1128], qvtdevice.RefusedError)
    assert str(values[1128]).startswith("read 1128: outcome 1")
    assert drive.read_many([1005], kind="float") == {1005: 1285.0}
    with pytest.raises(qvtdevice.InvalidValueError):
        drive.read_many([1005, 70000])
