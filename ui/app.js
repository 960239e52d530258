// The launcher page's script module.
