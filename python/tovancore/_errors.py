"""The package's one exception type."""


class Error(RuntimeError):
    """A library error: ``identifier`` such as ``tovan:channel:couldNotCreateDevice`` and a
    one-sentence ``message``. Every ``bravok::BkException`` of the library, of a plug-in or of a
    pump's failed run reaches Python as this."""

    def __init__(self, identifier: str, message: str) -> None:
        super().__init__(identifier, message)
        self.identifier = identifier
        self.message = message

    def __str__(self) -> str:
        return f"{self.identifier}: {self.message}"
