#pragma once
// A telescope on an INDI server, through Debian's INDI client library.

#include <memory>

#include "core/guiding/telescope_mount.h"

std::unique_ptr<TelescopeMount> MakeIndiMount(const IndiAddress& address, const Reporter& reporter);
