#!/bin/sh
# The package's udev rule as udev applies it: `udevadm test` on device trees
# of our own, in a mount namespace where a made-up sysfs stands in for /sys
# and the rule alone for the rules folders, so that nothing of the machine is
# read or changed. The uaccess tag goes to the node of a graphics card's bus
# and of a USB adapter's, not to an SMBus controller's nor to a bus on no
# PCI or USB device; the rule sets no group and no mode.
# usage: check_udev_rule.sh RULE
# Exits 77 (skipped) without udevadm, or where a mount namespace cannot be
# made (not root).
set -eu
rule=$1
command -v udevadm >/dev/null 2>&1 || { echo "udevadm is not installed: skipped"; exit 77; }
unshare -m --propagation private true 2>/dev/null ||
  { echo "no mount namespace here (not root?): skipped"; exit 77; }

if grep -v '^#' "$rule" | grep -Eq 'GROUP|MODE|OWNER'; then
  echo "the rule sets a group, mode or owner: $(grep -v '^#' "$rule" | grep -E 'GROUP|MODE|OWNER')"
  exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sys=$tmp/sys
mkdir -p "$sys/bus/pci" "$sys/bus/usb" "$sys/bus/i2c" "$sys/bus/platform" "$sys/class/i2c-dev" \
  "$tmp/rules"
cp "$rule" "$tmp/rules/"

# A device at sysfs path $1 (below $sys) of subsystem $2; relative links, as
# the kernel makes them.
device() {
  mkdir -p "$sys/$1"
  up=$(echo "$1" | sed 's|[^/]*|..|g')
  ln -s "$up/bus/$2" "$sys/$1/subsystem"
  : >"$sys/$1/uevent"
}
# Bus N's adapter below parent $2, and its i2c-dev node.
adapter() {
  device "$2/i2c-$1" i2c
  node=$2/i2c-$1/i2c-dev/i2c-$1
  mkdir -p "$sys/$node"
  up=$(echo "$node" | sed 's|[^/]*|..|g')
  ln -s "$up/class/i2c-dev" "$sys/$node/subsystem"
  printf 'MAJOR=89\nMINOR=%s\nDEVNAME=i2c-%s\n' "$1" "$1" >"$sys/$node/uevent"
  echo "89:$1" >"$sys/$node/dev"
  ln -s "../../$node" "$sys/class/i2c-dev/i2c-$1"
}
pci() {
  device "devices/pci0000:00/$1" pci
  echo "$2" >"$sys/devices/pci0000:00/$1/class"
}
pci 0000:00:02.0 0x030000  # an Intel graphics card (VGA)
pci 0000:01:00.0 0x038000  # a display controller of another kind
pci 0000:00:1f.4 0x0c0500  # an SMBus controller
device devices/pci0000:00/0000:00:14.0/usb1/1-2 usb
echo 0x0c0330 >"$sys/devices/pci0000:00/0000:00:14.0/class"
ln -s ../../../bus/pci "$sys/devices/pci0000:00/0000:00:14.0/subsystem"
device devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0 usb
device devices/platform/i2c-gpio.0 platform
adapter 1 devices/pci0000:00/0000:00:02.0
adapter 2 devices/pci0000:00/0000:01:00.0
adapter 3 devices/pci0000:00/0000:00:1f.4
adapter 4 devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0
adapter 5 devices/platform/i2c-gpio.0

# Each node's tags as udevadm test gives them.
cat >"$tmp/run.sh" <<'INNER'
set -eu
tmp=$1
mount --bind "$tmp/sys" /sys
mount -t tmpfs none /run
for folder in /etc/udev/rules.d /usr/lib/udev/rules.d /lib/udev/rules.d; do
  [ -d "$folder" ] && mount --bind "$tmp/rules" "$folder"
done
for n in 1 2 3 4 5; do
  tags=$(SYSTEMD_DEVICE_VERIFY_SYSFS=0 udevadm test --action=add \
    "$(readlink -f /sys/class/i2c-dev/i2c-$n)" 2>/dev/null | sed -n 's/^TAGS=//p')
  echo "i2c-$n ${tags:-none}"
done
INNER
got=$(unshare -m --propagation private sh "$tmp/run.sh" "$tmp")
want="i2c-1 :uaccess:
i2c-2 :uaccess:
i2c-3 none
i2c-4 :uaccess:
i2c-5 none"
if [ "$got" != "$want" ]; then
  echo "the rule tags these nodes:"
  echo "$got"
  echo "where it should tag these:"
  echo "$want"
  exit 1
fi
echo "the rule tags the graphics cards' and the USB adapter's buses only"
