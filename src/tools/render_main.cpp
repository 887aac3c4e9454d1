// PLACEHOLDER: replaced by its owner.
int main() { return 1; }
