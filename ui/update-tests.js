// Self-check cases.
