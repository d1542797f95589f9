#!/usr/bin/env bash
# Lays out a demo drive for the console: settings that put drive C under the
# given folder, and a panel file that points at the simulator on 127.0.0.1.
# With the path of ostrel-demo-calibration as third argument it also lays down
# a calibration set for the simulated panel (once), so acquisitions come out
# corrected. Usage: prepare-demo.sh DEMO_FOLDER PORT [CALIBRATION_TOOL]
set -euo pipefail
demo="$1"
port="$2"
calibrate="${3:-}"
drive="$demo/data/ostrel-master/drives/C"
mkdir -p "$demo/config/ostrel-master" "$drive/DR_DATA/Calibration_data"
chmod 700 "$demo/config/ostrel-master"
settings="$demo/config/ostrel-master/console.ini"
if [[ ! -f "$settings" ]]; then
  umask 077
  printf '[Console]\nDriveRoot=%s\nLinkPassword=9974\n' "$drive" >"$settings"
fi
# The [Output] section as a first start of the console writes it (kept equal to defaultOutputSection() in
# src/platform/output_settings.cpp by test_platform_settings), so the demo shows where TIFF and DICOM are asked
# for; a demo folder made before it gets it appended, its other lines untouched.
if ! grep -q '^\[Output\]' "$settings"; then
  cat >>"$settings" <<'INI'

[Output]
; Files written beside each raw image: raw, tiff, dicom, comma separated (e.g. raw,tiff,dicom).
; The raw file is always written, even when raw is left out.
Formats=raw
; none or deflate
TiffCompression=none
; DICOM is written only with the panel's pixel pitch in millimetres, the patient orientation
; (rows, then columns, from A P R L H F, such as L\F) and the image laterality (R, L, B or U).
PixelPitchMm=
PatientOrientation=
ImageLaterality=
InstitutionName=
; Your organisation's registered DICOM UID root; empty: the default root.
UidRoot=
; The linear image (gain, offset and bad pixels corrected, not post-processed) beside each saved
; image as <name>_linear.raw, .tif or .dcm (DICOM "for processing"): raw, tiff, dicom; empty: none.
Linear=
INI
fi
printf 'C:\\DR_DATA\\Calibration_data\r\n' >"$drive/DR_DATA/calibrationsource.txt"
# The panel file and the start-up register profile are one file here (names
# are matched without regard to case): the panel's address and the factory
# default register words.
{
  printf '[Ostrel_Config]\r\nDR_PANEL_IP=127.0.0.1\r\nDR_PANEL_PORT=%s\r\nDETECTOR_READYTIME=1500\r\n' "$port"
  printf 'GateMode=1342177383\r\nGateTimingValue=10485790\r\nGeteTiming=163840001\r\nReadyTiming=262144200\r\n'
  printf 'ELTiming=-2146827288\r\nChargeTiming=263996\r\nIRCustom=65536000\r\nOption=0\r\n'
} >"$drive/DR_DATA/Calibration_data/Ostrel.ini"
if [[ -n "$calibrate" && ! -f "$drive/DR_DATA/Calibration_data/BPM.raw" ]]; then
  "$calibrate" "$drive" >/dev/null
fi
