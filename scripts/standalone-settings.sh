# shellcheck shell=bash
# Sourced by the Standalone CPU scripts: the audio setup a JUCE Standalone reads at start.

# ov_write_standalone_settings <file> <device type> <output device> <input device> <rate> <block>
# The Standalone opens these devices at that rate and buffer size, with the input unmuted. The
# device names must be the ones JUCE lists for that type, or it ignores the whole setup and opens
# a device of its own choice at its own rate. It then saves the ignored setup back unchanged when
# it quits, so only the device's own side tells what ran.
ov_write_standalone_settings()
{
    local file="$1" type="$2" output="$3" input="$4" rate="$5" block="$6"
    mkdir -p "$(dirname "$file")"
    cat > "$file" <<SETTINGS
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="$type" audioOutputDeviceName="$output"
                 audioInputDeviceName="$input" audioDeviceRate="$rate"
                 audioDeviceBufferSize="$block"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
SETTINGS
}
