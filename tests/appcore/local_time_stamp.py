#!/usr/bin/env python3
"""Prints the local time of each epoch second given, in the form
%Y_%m_%d_%H_%M_%S, one a line, as python's time.strftime gives it under the
TZ of the environment."""

import sys
import time

for second in sys.argv[1:]:
    print(time.strftime("%Y_%m_%d_%H_%M_%S", time.localtime(int(second))))
