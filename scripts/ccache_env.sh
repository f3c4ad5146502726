# Sourced by the build scripts: lets every checkout of Tolvane share one
# compiler cache. Expects $here, the checkout.
#
# Paths below the checkout are hashed relative to it, and the build folder's
# own path (which debug information would otherwise add) not at all.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# Units are compiled with precompiled headers: the cache may reuse their
# results only when told that neither the headers' macros nor the time macros
# change them (our code uses neither).
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
