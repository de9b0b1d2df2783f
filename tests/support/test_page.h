// The tests' own small page (tests/app/page), embedded by the same tool as the product's page.
#pragma once

#include "shell/asset_table.h"

namespace quorvel {

const AssetTable& test_page_assets();

}  // namespace quorvel
