// SPDX-License-Identifier: MIT
// Includes the one header named by LAYER_PROBE_HEADER; compiled against one layer's roots.
#include LAYER_PROBE_HEADER
