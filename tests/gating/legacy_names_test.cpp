// The previous release's names of the steppers still name the same namespaces.
#include "gating/gillespie.h"  // the old names come with any gating header
#include "gating/multinomial.h"
#include "gating/occupancy_chain.h"

#include <type_traits>

static_assert(std::is_same_v<rates::Rates, occtools::gating::rates::Rates>);
static_assert(std::is_same_v<step_matrix::Matrix, occtools::gating::step_matrix::Matrix>);
static_assert(std::is_same_v<per_channel::Table, occtools::gating::per_channel::Table>);
static_assert(std::is_same_v<multinomial::Table, occtools::gating::multinomial::Table>);
static_assert(std::is_same_v<binomial::Trial, occtools::gating::binomial::Trial>);
static_assert(
    std::is_same_v<occupancy_chain::Generator, occtools::gating::occupancy_chain::Generator>);
