// Script bindings of the normal smoothing types, namespace NR (MeshBindings.cpp).
#pragma once

#include "presentation/mesh/NormalSolver.h"

namespace script {
template <class T>
class Class;
}

namespace NR {
class SmoothNormals;

void BindNormalSolver(script::Class<NormalSolver>& c);
void BindVertexKey(script::Class<NormalSolver::VertexKey>& c);
void BindVertexEntry(script::Class<NormalSolver::VertexEntry>& c);
void BindSmoothNormals(script::Class<SmoothNormals>& c);
}  // namespace NR
