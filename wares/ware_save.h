#pragma once
// The ware branch of "saveBasic": a ware spreads over the ware record, its price and attribute
// extensions, its extra units with their prices and barcodes, its barcode list and, in the
// colour-size edition, the colours and sizes it comes in.

#include "basic/basic_save.h"

namespace torvik {

// Saves the ware of `request` through `tx`, in this order: checks that every unit has a rate above 0
// ("换算率不能为空!"); in the colour-size edition gives the ware colour and size "00001" when the
// request names none, refuses colours and sizes that do not exist, and refuses to take away one
// that bills or stock still use (P_CheckWareCSUsed); reads the stored ware on a change ("商品信息未找到");
// then P_InsertWareInfo (a negative result code refuses), the base unit's prices, the further
// attributes, the extra units (all removed, then written anew), the colour-size rows (colour-size
// edition only) and the barcode list. Commits nothing: the caller commits when the outcome is saved.
// Database errors throw.
SaveOutcome SaveWare(db::Transaction& tx, const DirectParams& params, const SaveTarget& target,
                     const Json& request, bool colourSizeEdition);

}  // namespace torvik
