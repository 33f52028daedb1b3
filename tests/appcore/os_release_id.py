#!/usr/bin/env python3
"""Prints the ID of an os-release file as Python's platform module reads it."""
import platform
import sys

# freedesktop_os_release reads the first of these files and caches it.
platform._os_release_candidates = (sys.argv[1],)
platform._os_release_cache = None
print(platform.freedesktop_os_release()["ID"], end="")
