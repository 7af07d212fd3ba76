#pragma once
// One visitor made of several lambdas, one per alternative of a variant.
// Given to std::visit without a generic catch-all, it makes a variant case
// that nobody handles a compile error rather than a silent no-op.
namespace kelvane_base {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace kelvane_base
