#pragma once
// Signed download documents: envelope and errors, the download index and its
// trust, addresses, offers, platform manifests, requirements and the check of
// a downloaded artifact.
#include "ov_launcher_feed/addresses.hpp"
#include "ov_launcher_feed/artifact.hpp"
#include "ov_launcher_feed/envelope.hpp"
#include "ov_launcher_feed/error.hpp"
#include "ov_launcher_feed/index.hpp"
#include "ov_launcher_feed/manifest.hpp"
#include "ov_launcher_feed/offers.hpp"
#include "ov_launcher_feed/requirements.hpp"
#include "ov_launcher_feed/url.hpp"
