// Self-check cases.
