#!/usr/bin/env bash
# A one-node Slurm on this machine, for the cluster tests.
#   scripts/slurm-local.sh start   install slurm-wlm and munge when missing,
#                                  write /etc/slurm/slurm.conf for one node,
#                                  start munged, slurmctld and slurmd, wait
#                                  until the node is idle
#   scripts/slurm-local.sh stop    stop the daemons this script started
# After start, sbatch, squeue and scancel work for the calling user. The
# node has every CPU of the machine; processes are tracked without
# cgroups. Every wait is bounded; a Slurm that does not come up prints its
# logs and fails.
set -euo pipefail

state=/var/lib/plume-slurm      # spool, state and pid files of this script
logs=/var/log/plume-slurm
conf=/etc/slurm/slurm.conf
node=plumenode
mark="# Written by scripts/slurm-local.sh"

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
as_root() { "${sudo_cmd[@]}" "$@"; }

print_logs() {
  for f in "$logs"/munge/munged.log "$logs"/munged.err "$logs"/slurmctld.log "$logs"/slurmd.log; do
    echo "---- $f (last 60 lines)" >&2
    as_root tail -n 60 "$f" >&2 2>/dev/null || echo "(none)" >&2
  done
}

fail() {
  echo "slurm-local: $*" >&2
  print_logs
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.5
  done
}

# Stops the process of a pid file this script wrote, waiting up to 20 s.
stop_pid() {
  local file=$1 pid
  pid=$(as_root cat "$file" 2>/dev/null || true)
  if [[ "$pid" =~ ^[0-9]+$ ]] && as_root kill -0 "$pid" 2>/dev/null; then
    as_root kill -TERM "$pid" 2>/dev/null || true
    wait_for 20 bash -c "! ${sudo_cmd[*]} kill -0 $pid" || as_root kill -KILL "$pid" 2>/dev/null || true
  fi
  as_root rm -f "$file"
}

install_packages() {
  local missing=()
  for pkg in slurm-wlm munge; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "slurm-local: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q
  as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
}

write_conf() {
  if as_root test -e "$conf" && ! as_root grep -qF "$mark" "$conf"; then
    fail "$conf exists and was not written by this script; it is left alone"
  fi
  local cpus mem
  cpus=$(nproc)
  # The node offers most of the memory, so that Slurm does not drain it.
  mem=$(awk '/MemTotal/ { printf "%d", $2 / 1024 * 0.9 }' /proc/meminfo)
  as_root mkdir -p /etc/slurm "$state/ctld" "$state/d" "$logs"
  as_root tee "$conf" >/dev/null <<EOF
$mark: one node on this machine, no cgroups.
ClusterName=plumelocal
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
StateSaveLocation=$state/ctld
SlurmdSpoolDir=$state/d
SlurmctldPidFile=$state/slurmctld.pid
SlurmdPidFile=$state/slurmd.pid
SlurmctldLogFile=$logs/slurmctld.log
SlurmdLogFile=$logs/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=30
InactiveLimit=0
MinJobAge=30
KillWait=5
NodeName=$node NodeHostname=$(hostname -s) NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$mem State=UNKNOWN
PartitionName=local Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
}

start_munge() {
  if [ -S /run/munge/munge.socket.2 ] && munge -n </dev/null 2>/dev/null | unmunge >/dev/null 2>&1; then
    return 0  # a munged answers already
  fi
  if ! as_root test -s /etc/munge/munge.key; then
    as_root mkdir -p /etc/munge
    as_root dd if=/dev/urandom of=/etc/munge/munge.key bs=1024 count=1 status=none
  fi
  as_root chown munge:munge /etc/munge/munge.key
  as_root chmod 0400 /etc/munge/munge.key
  as_root mkdir -p /run/munge /var/lib/munge /var/log/munge "$logs/munge"
  as_root chown munge:munge /run/munge /var/lib/munge /var/log/munge "$logs/munge"
  as_root sh -c 'exec runuser -u munge -- /usr/sbin/munged --pid-file=/run/munge/plume-munged.pid \
    --log-file="$1/munge/munged.log" </dev/null >/dev/null 2>"$1/munged.err"' sh "$logs" ||
    fail "munged did not start"
  as_root cp /run/munge/plume-munged.pid "$state/munged.pid" 2>/dev/null || true
  wait_for 15 bash -c 'munge -n </dev/null | unmunge' || fail "munge does not answer"
}

node_idle() {
  [ "$(sinfo --noheader --nodes=$node --format=%T 2>/dev/null | tr -d '*~ ')" = "idle" ]
}

start() {
  install_packages
  as_root mkdir -p "$state" "$logs"
  write_conf
  start_munge
  # A fresh controller state each start: no jobs left from an earlier one.
  stop_pid "$state/slurmd.pid"
  stop_pid "$state/slurmctld.pid"
  as_root rm -rf "$state/ctld" "$state/d"
  as_root mkdir -p "$state/ctld" "$state/d"
  as_root rm -f "$logs/slurmctld.log" "$logs/slurmd.log"
  as_root /usr/sbin/slurmctld -i || fail "slurmctld did not start"
  wait_for 30 scontrol ping || fail "slurmctld does not answer"
  as_root /usr/sbin/slurmd -N "$node" || fail "slurmd did not start"
  if ! wait_for 60 node_idle; then
    as_root scontrol update NodeName="$node" State=RESUME >/dev/null 2>&1 || true
    wait_for 20 node_idle || { sinfo -N -l >&2 || true; fail "the node did not become idle"; }
  fi
  echo "slurm-local: node $node idle with $(nproc) CPUs (partition local)"
}

stop() {
  stop_pid "$state/slurmd.pid"
  stop_pid "$state/slurmctld.pid"
  stop_pid "$state/munged.pid"
  echo "slurm-local: stopped"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
