// Article sanitiser and image admission.
