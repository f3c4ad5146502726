# Sourced by the build scripts: lets every checkout of Tolvane share one
# compiler cache. Expects $here, the checkout.
#
# Paths below the checkout are hashed relative to it, and the build folder's
# own path (which debug information would otherwise add) not at all.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
