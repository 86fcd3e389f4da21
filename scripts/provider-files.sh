# Sourced by install.sh and release.sh: the names Terraform gives this provider's files.

provider_source=registry.terraform.io/tools/vantle
provider_type=vantle

# Exits with the usage text "$2" unless the script was given $1 arguments (the rest).
require_arguments() {
  local count=$1 usage=$2
  shift 2
  if (($# != count)); then
    echo "usage: $0 $usage" >&2
    exit 2
  fi
}

# Fails unless $1 is a semantic version (Terraform accepts no other in an installed provider).
require_semantic_version() {
  if [[ ! "$1" =~ ^[0-9]+\.[0-9]+\.[0-9]+(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$ ]]; then
    echo "$0: '$1' is not a semantic version (x.y.z)" >&2
    return 1
  fi
}

# This machine's target as Terraform names it (linux_amd64, linux_arm64).
host_target() {
  local os arch
  os=$(uname -s | tr '[:upper:]' '[:lower:]')
  case "$(uname -m)" in
    x86_64) arch=amd64 ;;
    aarch64 | arm64) arch=arm64 ;;
    i?86) arch=386 ;;
    armv*) arch=arm ;;
    *)
      echo "$0: no Terraform target name for machine $(uname -m)" >&2
      return 1
      ;;
  esac
  echo "${os}_${arch}"
}

# The executable's name inside an installed or released package of version $1.
provider_executable() { echo "terraform-provider-${provider_type}_v$1"; }
