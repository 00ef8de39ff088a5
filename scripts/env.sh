# Sourced by the build and test scripts.
OV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros,include_file_mtime,include_file_ctime}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$OV_ROOT}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
OV_JOBS="${OV_JOBS:-$(nproc)}"
