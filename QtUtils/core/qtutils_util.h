// The utility library's core in one include: strings, packets, variants,
// models, identity, fonts, files, the inspection interface, the throttled
// signal and the runtime bridges. Each piece has its own header and contract;
// the window helpers are in widgets/qtutils_widgets_util.h.
#pragma once

#include "core/qtutils_app.h"
#include "core/qtutils_exe_in_thread.h"
#include "core/qtutils_files.h"
#include "core/qtutils_fonts.h"
#include "core/qtutils_log.h"
#include "core/qtutils_model.h"
#include "core/qtutils_packet.h"
#include "core/qtutils_strings.h"
#include "core/qtutils_throttled_signal.h"
#include "core/qtutils_variant.h"
#include "core/qtutils_vdb_optin.h"
