"""The trisk interface-definition compiler."""
