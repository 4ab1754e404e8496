"""help() shows what the type stubs say: the native part carries the docstrings of qvtdevice/__init__.pyi."""

import ast
import pathlib
import pydoc

import pytest

import qvtdevice

STUBS = ast.parse(pathlib.Path(qvtdevice.__file__).with_name("__init__.pyi").read_text())
DRIVE_STUB = next(node for node in STUBS.body if isinstance(node, ast.ClassDef) and node.name == "Drive")


def _stub_docs():
    """Each name of the stubs with its docstring: the module's functions, Drive and its members."""
    docs = {"Drive": ast.get_docstring(DRIVE_STUB)}
    for node in STUBS.body:
        if isinstance(node, ast.FunctionDef):
            docs[node.name] = ast.get_docstring(node)
    for node in DRIVE_STUB.body:
        if isinstance(node, ast.FunctionDef) and ast.get_docstring(node):
            docs[f"Drive.{node.name}"] = ast.get_docstring(node)
    return docs


DOCS = _stub_docs()
# What a user of the module reaches first; each must be in the stubs with a docstring.
MAIN_NAMES = ["Drive", "open", "ports"] + [f"Drive.{name}" for name in (
    "read", "write", "ident", "status", "history", "close", "closed", "label", "timeout", "address",
    "broadcast")]


def _words(text):
    # help() draws a class's members behind a bar.
    return " ".join(word for word in text.split() if word != "|")


def _runtime(name):
    found = qvtdevice
    for part in name.split("."):
        found = getattr(found, part)
    return found


def test_every_main_name_has_a_docstring_in_the_stubs():
    assert [name for name in MAIN_NAMES if not DOCS.get(name)] == []


@pytest.mark.parametrize("name", sorted(DOCS))
def test_help_shows_the_docstring_of_the_stubs(name):
    runtime = _runtime(name)
    # pybind11 puts the signature first, then the docstring: the docstring closes it.
    assert _words(runtime.__doc__ or "").endswith(_words(DOCS[name]))
    assert _words(DOCS[name]) in _words(pydoc.render_doc(runtime, renderer=pydoc.plaintext))


def test_the_package_docstring_is_the_stubs():
    assert _words(qvtdevice.__doc__) == _words(ast.get_docstring(STUBS))


@pytest.mark.parametrize("error", [qvtdevice.DriveError, qvtdevice.RefusedError, qvtdevice.CheckError,
                                   qvtdevice.NoReplyError, qvtdevice.PortOpenError, qvtdevice.InvalidValueError,
                                   qvtdevice.VerifyError, qvtdevice.StoppedError])
def test_each_exception_says_when_it_is_raised(error):
    assert error.__doc__ and error.__doc__ != qvtdevice.DriveError.__doc__ or error is qvtdevice.DriveError
