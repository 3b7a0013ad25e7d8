// FilterExpression: what TMiniTable needs from the evaluator of its Filter
// text. The evaluator reads the dataset's Filter and FilterOptions when it is
// activated, and evaluates the prepared expression on the dataset's filter
// buffer (the dataset is in its filter state while Evaluate runs).
//
// Owned by the TMiniTable it was created for; main thread only.
#pragma once

namespace hf {

class FilterExpression {
 public:
  virtual ~FilterExpression() = default;
  // On: deactivate first when active; when the dataset's Filter is not empty,
  // parse and prepare it and become active (parse and preparation errors are
  // raised as EDatabaseError and leave the evaluator inactive). Off: drop the
  // prepared expression and become inactive.
  virtual void Activate(bool on) = 0;
  virtual bool Active() const = 0;
  // True when inactive; otherwise the expression's value for the record in
  // the dataset's filter buffer.
  virtual bool Evaluate() = 0;
};

}  // namespace hf
