#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, if missing.
# The real program's tests type and click on a virtual display with xdotool.
# The panel is laid out for DejaVu Sans Condensed (fonts-dejavu-extra). The music plays
# on FluidSynth with the distribution's General MIDI soundfont and on an ALSA port (RtMidi);
# the sound tests run under both soundfonts Debian offers, TimGM6mb and FluidR3_GM, since
# either may be the system's choice.
# The Debian package is checked with dpkg-shlibdeps, lintian, appstreamcli and groff.
# Videos are written with FFmpeg's libraries; the flock's measures are plotted with Qt Charts,
# whose CMake package needs Qt OpenGL's, and the experiments' plots saved as SVG with Qt SVG. Full screen on Wayland is tested under weston with
# Qt's Wayland plugin.
# Experiment files are TOML (toml++); the experiments' tests run the listed runs under GNU
# parallel and a job array on a one-node Slurm with munge.
# The MIDI files the program writes are read back in the tests by readers of their own
# (Python's mido, midicsv) and played by fluidsynth.
# Trajectory files are NetCDF-4 through Debian's netCDF C library; a test opens one with
# Python's xarray (with the netCDF4 module), as its users would.
# The summary's statistics are checked against a recomputation of their own in NumPy.
# The Python module is built with pybind11 against Debian's Python 3; its tests run in
# pytest (PIL reads the pictures back; PyQt6 makes the Qt application object another
# library would), and the example notebook is executed by Jupyter's nbconvert on the
# IPython kernel, with matplotlib and pandas.
set -eu
packages=(cmake g++ make qt6-base-dev libgtest-dev libbenchmark-dev
          xvfb xauth xdotool imagemagick libgl-dev fonts-dejavu-core fonts-dejavu-extra
          pkg-config libfluidsynth-dev timgm6mb-soundfont fluid-soundfont-gm librtmidi-dev libasound2-dev
          desktop-file-utils dpkg-dev lintian appstream groff-base
          libavcodec-dev libavformat-dev libavutil-dev libswscale-dev qt6-charts-dev libqt6opengl6-dev
          qt6-svg-dev
          weston qt6-wayland
          libtomlplusplus-dev parallel slurmctld slurmd slurm-client munge
          python3-mido midicsv fluidsynth
          libnetcdf-dev python3-xarray python3-netcdf4
          python3-numpy
          pybind11-dev python3-dev python3-pytest python3-pandas python3-pil python3-pyqt6
          jupyter-nbconvert python3-nbconvert python3-ipykernel python3-matplotlib)
missing=()
# The agent data file's fuzzer, built only on request, needs clang and libFuzzer.
[ "${FLOCKWORK_FUZZ:-OFF}" = ON ] && packages+=(clang libclang-rt-14-dev)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
