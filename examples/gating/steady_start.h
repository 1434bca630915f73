// A steady start: the single channel's stationary law, from which each cell's first
// occupancy is drawn (CellGrid::draw_occupancies, defined in steady_start.cpp).
#pragma once

#include <optional>
#include <vector>

#include <gating/rates.h>

namespace simulation {

// The stationary law pi of the scheme, pi Q = 0 with the pi summing to 1, solved by Gaussian
// elimination with partial pivoting (tiny negative roundings set to 0). No value when the
// scheme has no single stationary law (two or more closed classes of states).
std::optional<std::vector<double>> stationary_law(const occtools::gating::rates::Rates& scheme);

}  // namespace simulation
