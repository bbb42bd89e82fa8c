#pragma once

// The setter of a notifying property: stores `value` and emits `notify`
// with it only when it differs from what `field` holds (a NaN always differs).
template <class Owner, class T, class Signal>
void assignProperty(Owner* owner, T& field, const T& value, Signal notify) {
    if (field == value) return;
    field = value;
    emit(owner->*notify)(value);
}
