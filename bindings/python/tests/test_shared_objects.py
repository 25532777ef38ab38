"""The installed wheel carries its libraries: importing the module maps no shared object from the
system other than the C and C++ runtime."""
import os
import subprocess
import sys
from importlib import metadata

import pytest

pytestmark = [
    pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/maps"),
    pytest.mark.skipif(bool(os.environ.get("ZELVOR_SANITIZED")), reason="the sanitizer build is a development build"),
]

RUNTIME = ("ld-linux", "libc.so", "libm.so", "libpthread.so", "libdl.so", "librt.so", "libstdc++.so", "libgcc_s.so")

# In a fresh interpreter (the test process has loaded libcrypto through hashlib and more): the
# module's path, then every file mapped by the import.
MAPPED_BY_IMPORT = r"""
def mapped():
    with open("/proc/self/maps") as f:
        return {fields[5].strip() for fields in (line.split(None, 5) for line in f) if len(fields) == 6}
before = mapped()
import zelvor_core
print(zelvor_core.__file__)
print(*sorted(mapped() - before), sep="\n")
"""


def installed_wheel():
    dist = metadata.distribution("zelvor_core")
    tags = [line.split(":", 1)[1].strip() for line in dist.read_text("WHEEL").splitlines() if line.startswith("Tag:")]
    if not any("manylinux" in tag for tag in tags):
        pytest.skip("a development build (%s), not the wheel of tools/build_wheel.sh" % ", ".join(tags))
    return {os.path.realpath(dist.locate_file(f)) for f in dist.files}


def test_import_maps_only_the_wheel_and_the_runtime():
    wheel_files = installed_wheel()
    out = subprocess.run([sys.executable, "-I", "-c", MAPPED_BY_IMPORT], capture_output=True, text=True,
                         timeout=60, check=True).stdout.splitlines()
    module, mapped = out[0], out[1:]
    assert os.path.realpath(module) in wheel_files
    assert os.path.realpath(module) in {os.path.realpath(p) for p in mapped}
    foreign = [p for p in mapped
               if os.path.realpath(p) not in wheel_files and not os.path.basename(p).startswith(RUNTIME)]
    assert foreign == []
