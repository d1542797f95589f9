#!/usr/bin/env bash
# Starts Debian's Orthanc as the demo's local archive and worklist server on
# 127.0.0.1, with its own storage and a few patients scheduled today on the
# console's station, and points the demo console's [Archive] section at it.
# Runs in the foreground until killed (run.sh starts it in the background).
# Usage: demo-archive.sh DEMO_FOLDER DICOM_PORT HTTP_PORT COMMITMENT_PORT
set -euo pipefail
demo="$1" dicom_port="$2" http_port="$3" commit_port="$4"
folder="$demo/orthanc"
mkdir -p "$folder/storage" "$folder/worklists"
today=$(date +%Y%m%d)
# name, ID, birth date, sex, accession, procedure, study UID
patients=(
  "Doe^Jane|DEMO001|19800101|F|DACC001|Chest PA|1.2.826.0.1.3680043.10.543.9001"
  "Rossi^Mario|DEMO002|19550612|M|DACC002|Hand L|1.2.826.0.1.3680043.10.543.9002"
  "Novak^Eva|DEMO003|19921130|F|DACC003|Knee R|1.2.826.0.1.3680043.10.543.9003"
)
for entry in "${patients[@]}"; do
  IFS='|' read -r name id birth sex acc procedure study <<<"$entry"
  cat >"$folder/worklists/$id.dump" <<DUMP
(0008,0005) CS [ISO_IR 192]
(0008,0050) SH [$acc]
(0010,0010) PN [$name]
(0010,0020) LO [$id]
(0010,0030) DA [$birth]
(0010,0040) CS [$sex]
(0020,000d) UI [$study]
(0032,1060) LO [$procedure]
(0040,0100) SQ
(fffe,e000) -
(0008,0060) CS [DX]
(0040,0001) AE [OSTREL]
(0040,0002) DA [$today]
(0040,0003) TM [0900]
(0040,0009) SH [SPS-$acc]
(fffe,e00d) -
(fffe,e0dd) -
(0040,1001) SH [RP-$acc]
DUMP
  dump2dcm -q -g "$folder/worklists/$id.dump" "$folder/worklists/$id.wl"
  rm -f "$folder/worklists/$id.dump"
done
cat >"$folder/orthanc.json" <<JSON
{
  "Name": "ostrel-demo-archive",
  "StorageDirectory": "$folder/storage",
  "IndexDirectory": "$folder/storage",
  "DicomAet": "ARCHIVE",
  "DicomPort": $dicom_port,
  "DicomCheckCalledAet": true,
  "HttpPort": $http_port,
  "RemoteAccessAllowed": false,
  "AuthenticationEnabled": false,
  "DicomModalities": {"console": ["OSTREL", "127.0.0.1", $commit_port]},
  "Plugins": ["/usr/share/orthanc/plugins/libModalityWorklists.so"],
  "Worklists": {"Enable": true, "Database": "$folder/worklists"}
}
JSON
settings="$demo/config/ostrel-master/console.ini"
if [[ -f "$settings" ]] && ! grep -q '^\[Archive\]' "$settings"; then
  cat >>"$settings" <<INI

[Archive]
; The demo's local archive (Orthanc on 127.0.0.1, web view http://127.0.0.1:$http_port/).
LocalAeTitle=OSTREL
Worklist=ARCHIVE@127.0.0.1:$dicom_port
Archives=ARCHIVE@127.0.0.1:$dicom_port
CommitmentPort=$commit_port
ConnectTimeoutSeconds=10
ReplyTimeoutSeconds=30
CommitmentTimeoutSeconds=120
RetryFirstSeconds=10
RetryMaxSeconds=600
KeepCommittedDays=7
INI
fi
# A section the console wrote itself at its first start names no server: point it at this archive.
if [[ -f "$settings" ]]; then
  sed -i -e "s/^Worklist=$/Worklist=ARCHIVE@127.0.0.1:$dicom_port/" \
    -e "s/^Archives=$/Archives=ARCHIVE@127.0.0.1:$dicom_port/" \
    -e "s/^CommitmentPort=0$/CommitmentPort=$commit_port/" "$settings"
fi
# An exam's images are kept as DICOM, which needs the panel's pitch, the orientation and the laterality: the
# demo fills those left empty (the simulated panel's pitch; orientation and laterality as for a chest PA).
if [[ -f "$settings" ]]; then
  sed -i -e 's/^PixelPitchMm=$/PixelPitchMm=0.139/' -e 's/^PatientOrientation=$/PatientOrientation=L\\F/' \
    -e 's/^ImageLaterality=$/ImageLaterality=U/' "$settings"
fi
exec /usr/sbin/Orthanc "$folder/orthanc.json" >"$folder/orthanc.log" 2>&1
