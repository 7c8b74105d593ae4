#pragma once
// CoreExtensions: the host's small static helpers, one namespace split by concept. Include
// this header for all of them, or the concept's own header:
//   Md5Hex.h          CalMD5
//   FixedPoint.h      ToFix, ToFloat
//   NumberHelpers.h   fclamp, fclamp01, inRange, limit, parseNumber, indexOf, contains
//   MessageEquality.h valEqual
//   PackedArray.h     Add, Count, IndexOf, Insert, Remove, RemoveAt
//   Visitors.h        walk, select, any, selectElementAttr, toList, toArray, dictKeyTolist,
//                     dictValTolist, dictValueTolist
//   ListText.h        toString
//   FieldRegistry.h   deepClone, getInstance, isValOrStringType, getField, allFields
//   ObjectHandle.h    toPtr, toInst

#include "foundation/FieldRegistry.h"
#include "foundation/FixedPoint.h"
#include "foundation/ListText.h"
#include "foundation/Md5Hex.h"
#include "foundation/MessageEquality.h"
#include "foundation/NumberHelpers.h"
#include "foundation/ObjectHandle.h"
#include "foundation/PackedArray.h"
#include "foundation/Visitors.h"
